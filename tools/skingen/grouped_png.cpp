/*
 * Re-encodes a plain 8-bit RGB or RGBA PNG so that each group of rows can be inflated on its own.
 * readSamples decodes the source bytes from memory with libpng; groupRows filters each row through
 * filterRow and feeds each group to one shared deflate stream, flushing fully between groups. Each
 * group's compressed piece becomes its own IDAT chunk, written with put32 and putChunk after an
 * frIX index.
 */
#include "tools/skingen/grouped_png.h"

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace tvk3::skin {

namespace {

struct MemoryReader {
  const std::vector<unsigned char>* data;
  size_t pos;
};

void readMemory(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // Reading past the end raises a libpng error that jumps back to the setjmp in readSamples;
  // size() - pos cannot underflow, since pos grows only after this check.
  if (n > r->data->size() - r->pos) png_error(png, "cut short");
  std::memcpy(out, r->data->data() + r->pos, n);
  r->pos += n;
}

// The samples of an 8-bit RGB or RGBA picture, as stored (no conversion).
bool readSamples(const std::vector<unsigned char>& file, uint32_t& w, uint32_t& h, int& colourType,
                 std::vector<unsigned char>& samples) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  MemoryReader reader{&file, 0};
  std::vector<png_bytep> rows;
  // Any libpng error, a truncated buffer included, resumes here with a nonzero result.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, readMemory);
  png_read_info(png, info);
  int depth = 0, interlace = 0;
  png_uint_32 pw = 0, ph = 0;
  png_get_IHDR(png, info, &pw, &ph, &depth, &colourType, &interlace, nullptr, nullptr);
  // groupRows relies on 3 or 4 bytes per pixel and rewrites IHDR as depth 8, not interlaced, with
  // no tRNS chunk, so other layouts are refused.
  const bool plain = depth == 8 && interlace == PNG_INTERLACE_NONE &&
                     (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGBA) &&
                     !png_get_valid(png, info, PNG_INFO_tRNS);
  if (!plain) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  w = pw;
  h = ph;
  const size_t rowBytes = png_get_rowbytes(png, info);
  samples.assign(rowBytes * h, 0);
  for (uint32_t y = 0; y < h; ++y) rows.push_back(samples.data() + y * rowBytes);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void putChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data, size_t size) {
  put32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  // The CRC covers the type and data but not the length, hence size + 4 from start.
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

// The filtered row (filter byte first) that the usual heuristic picks: the
// smallest sum of the bytes taken as signed; a group's first row may use
// only the filters that do not look at the row above.
void filterRow(const unsigned char* row, const unsigned char* above, size_t bytes, size_t bpp, bool first,
               std::vector<unsigned char>& out) {
  std::vector<unsigned char> best, candidate(bytes + 1);
  long bestSum = -1;
  // First rows try only None (0) and Sub (1); Up, Average and Paeth read the row above.
  for (int f = 0; f <= (first ? 1 : 4); ++f) {
    candidate[0] = static_cast<unsigned char>(f);
    long sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
      // a is the byte one pixel left, b the byte above, c above-left; left of the first pixel a
      // and c are 0.
      const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
      int predictor = 0;
      if (f == 1) predictor = a;
      if (f == 2) predictor = b;
      if (f == 3) predictor = (a + b) / 2;
      if (f == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      const auto v = static_cast<unsigned char>(row[i] - predictor);
      candidate[i + 1] = v;
      // Scored as signed magnitude: 3 and 253 (that is -3) both add 3; ties keep the earlier
      // filter.
      sum += v < 128 ? v : 256 - v;
    }
    if (bestSum < 0 || sum < bestSum) {
      bestSum = sum;
      best = candidate;
    }
  }
  out.insert(out.end(), best.begin(), best.end());
}

}  // namespace

bool groupRows(const std::vector<unsigned char>& png, uint32_t rowsPerGroup, std::vector<unsigned char>& out) {
  uint32_t w = 0, h = 0;
  int colourType = 0;
  std::vector<unsigned char> samples;
  if (rowsPerGroup == 0 || !readSamples(png, w, h, colourType, samples) || rowsPerGroup > h) return false;
  const size_t bpp = colourType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
  const size_t rowBytes = size_t(w) * bpp;
  // Rounded up: 100 rows in groups of 32 gives 4 groups, the last holding 4 rows.
  const uint32_t groups = (h + rowsPerGroup - 1) / rowsPerGroup;

  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  std::vector<std::vector<unsigned char>> pieces;  // compressed data of each group
  std::vector<uint32_t> offsets;
  uint64_t produced = 0;
  std::vector<unsigned char> zeros(rowBytes, 0), filtered, buffer(1 << 16);
  bool ok = true;
  for (uint32_t g = 0; g < groups && ok; ++g) {
    filtered.clear();
    for (uint32_t r = 0; r < rowsPerGroup && g * rowsPerGroup + r < h; ++r) {
      const uint32_t y = g * rowsPerGroup + r;
      filterRow(samples.data() + y * rowBytes, r == 0 ? zeros.data() : samples.data() + (y - 1) * rowBytes,
                rowBytes, bpp, r == 0, filtered);
    }
    std::vector<unsigned char> piece;
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    // A full flush byte-aligns the output and resets the compression history, so no group refers
    // back into an earlier one; only the last group finishes the stream.
    const int flush = g + 1 == groups ? Z_FINISH : Z_FULL_FLUSH;
    int result = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&z, flush);
      piece.insert(piece.end(), buffer.data(), z.next_out);
    } while (result == Z_OK && (z.avail_out == 0 || z.avail_in > 0));
    ok = flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK;
    // The group starts after the stream's 2-byte header in the first piece.
    offsets.push_back(static_cast<uint32_t>(g == 0 ? 2 : produced));
    produced += piece.size();
    pieces.push_back(std::move(piece));
  }
  deflateEnd(&z);
  // Offsets must stay within 2^31 - 1 for the index, and the first piece must hold the header that
  // offset 2 skips.
  if (!ok || produced > 0x7fffffffu || pieces.front().size() < 2) return false;

  std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, static_cast<unsigned char>(colourType), 0, 0, 0});
  putChunk(file, "IHDR", ihdr.data(), ihdr.size());
  std::vector<unsigned char> index;
  put32(index, rowsPerGroup);
  put32(index, groups);
  for (uint32_t o : offsets) put32(index, o);
  putChunk(file, "frIX", index.data(), index.size());
  for (const auto& piece : pieces) putChunk(file, "IDAT", piece.data(), piece.size());
  putChunk(file, "IEND", nullptr, 0);
  out = std::move(file);
  return true;
}

}  // namespace tvk3::skin
