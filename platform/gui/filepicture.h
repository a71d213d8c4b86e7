// Pictures read from PNG files on demand and shared by the whole module.
//
// A file picture knows its pixel size from the PNG header alone; its pixels
// are decoded the first time something draws or reads them, into one
// module-wide cache keyed by the file's path and shared by every bitmap (and
// every editor) that names the same file. The first draw may decode only the
// rows it shows (one frame of a strip); a picture drawn in another place
// later is decoded whole. A file replaced on disk (other
// size, time or inode) is read again. Decoded pictures stay in the cache when
// their bitmaps go away (closing and reopening a window costs no decoding)
// until dropUnusedFilePictures() is called, or the module unloads.
//
// The pictures of one folder (one skin) together may hold at most
// filePictureBudget() bytes of decoded pixels, a band of rows counting as the
// rows decoded to reach it. A picture that would pass it is not decoded: it
// draws nothing, like a picture whose file cannot be decoded, and the debug
// output names it once.
#pragma once

#include "platform/gui/cbitmap.h"

#include <cstdint>
#include <string>

namespace VSTGUI {

// A representation of the PNG file at `absolutePath`, decoded when first used;
// nullptr when the file is missing or its header is not an acceptable PNG
// (the same size limits as getPlatformFactory().createBitmapFromPath).
SharedPointer<IPlatformBitmap> createFilePicture(const std::string& absolutePath);

// Pixel size from the file's PNG header (no decoding); false when the file is
// missing or not an acceptable PNG.
bool filePictureSize(const std::string& absolutePath, CPoint& size);

// Decoded bytes of the pictures in `folder` (the path up to and including its
// last '/'): width * height * 4 per whole picture, width * rows decoded * 4
// per band.
uint64_t decodedFilePictureBytes(const std::string& folder);

// Drops the decoded pixels of every folder of which no file picture is alive
// (the pictures of a skin that no window uses any more). A picture still
// drawn somewhere keeps its own pixels until it goes away.
void dropUnusedFilePictures();

// The decoded-pixel budget of one folder, in bytes (default 256 MB).
uint64_t filePictureBudget();
void setFilePictureBudget(uint64_t bytes);

} // namespace VSTGUI
