#include "editor/dragfiles.h"

#include "editor/tarvexeditor.h"
#include "platform/os/paths.h"
#include "platform/utf8cut.h"
#include "plugin/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Room for the extension and the writer's temporary suffix within the
// file system's 255-byte name limit.
constexpr size_t kMaxNameBytes = 200;

bool isDropped(unsigned char c)
{
    return c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F;
}

} // namespace

std::string dragFileName(const std::string& patternName, int32_t slot)
{
    std::string name;
    for (const char ch : patternName) {
        const auto c = static_cast<unsigned char>(ch);
        if (isDropped(c) || (c == '.' && name.empty()))
            continue;
        name.push_back(ch);
    }
    name.resize(utf8::cutLength(name, kMaxNameBytes));
    if (name.empty())
        name = "pattern " + std::to_string(slot + 1);
    return name;
}

std::string privateDragFolder()
{
    const uid_t uid = ::geteuid();
    const std::string folder = tvk3::os::tempFolder() + "Tvk3-drag-" + std::to_string(uid);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Opened without following a link, then checked on the open descriptor,
    // so what is checked is what is used.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok ? folder + "/" : std::string();
}

namespace {

std::string makeDragFile(TarvexEditor& editor, int32_t slot, const char* extension)
{
    if (slot < 0 || slot > 31)
        return {};
    // The processor answers "getpattername" with "setpattername", which sets
    // the editor's pattern name; an empty name gets no answer.
    const std::string previous = editor.patternName;
    editor.patternName.clear();
    editor.getPluginLink().sendIntMessage("getpattername", slot);
    const std::string name = editor.patternName;
    if (name.empty())
        editor.patternName = previous;

    const std::string folder = privateDragFolder();
    if (folder.empty())
        return {};
    const std::string path = folder + dragFileName(name, slot) + "." + extension;
    const std::vector<uint8_t> request = makePatternExportRequest(slot, 0, path, extension);
    editor.getPluginLink().sendBinaryMessage("PatternExport", request.data(), static_cast<uint32_t>(request.size()));
    return path;
}

} // namespace

std::string TarvexEditor::makeDragMidiFile(int32_t slot)
{
    return makeDragFile(*this, slot, "mid");
}

std::string TarvexEditor::makeDragPatternFile(int32_t slot)
{
    return makeDragFile(*this, slot, "tvk3");
}
