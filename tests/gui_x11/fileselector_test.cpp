// The file selector: the scripted test backend, the dialog programs (fake
// zenity and kdialog scripts on PATH) started without a shell and read without
// blocking the run loop, and the end notification.
#include "support/scratch_folder.h"
#include "platform/gui/fileselector.h"

#include "platform/vst3/fobject.h"
#include "platform/vst3/host/runloop.h"
#include "platform/vst3/timer.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace VSTGUI;

namespace {

class Delegate : public CBaseObject {
public:
    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override
    {
        auto* selector = dynamic_cast<CNewFileSelector*>(sender);
        ++calls;
        lastMessage = message ? message : "";
        threadId = std::this_thread::get_id();
        files.clear();
        if (selector)
            for (uint32 i = 0; i < selector->getNumSelectedFiles(); ++i)
                files.push_back(selector->getSelectedFile(i));
        return kMessageNotified;
    }
    int calls = 0;
    std::string lastMessage;
    std::vector<std::string> files;
    std::thread::id threadId;
};

class FileSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = Steinberg::owned(new Steinberg::Vst::host::RunLoop());
        Steinberg::TimerRegistry::attachRunLoop(loop);
        const std::string base = tvk3::test::currentScratchFolder().string();
        std::string templ = base + "/fileselector-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        savedDesktop = desktop ? std::optional<std::string>(desktop) : std::nullopt;
        unsetenv("XDG_CURRENT_DESKTOP");
        setenv("PATH", dir.c_str(), 1); // only the test's programs
        delegate = makeOwned<Delegate>();
    }
    void TearDown() override
    {
        FileSelectorTesting::clearScriptedResult();
        setenv("PATH", savedPath.c_str(), 1);
        if (savedDesktop)
            setenv("XDG_CURRENT_DESKTOP", savedDesktop->c_str(), 1);
        Steinberg::TimerRegistry::detachRunLoop(loop);
        loop = nullptr;
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }

    // A dialog program: records its arguments one per line, waits, prints
    // `output` and exits with `status`.
    void writeProgram(const std::string& name, const std::string& output, int status = 0, double seconds = 0.2)
    {
        const std::string path = dir + "/" + name;
        std::ofstream f(path);
        f << "#!/bin/sh\n"
          << "printf '%s\\n' \"$@\" > '" << dir << "/args'\n"
          << "/bin/sleep " << seconds << "\n"
          << "printf '%s' '" << output << "'\n"
          << "exit " << status << "\n";
        f.close();
        chmod(path.c_str(), 0755);
    }
    std::vector<std::string> recordedArgs()
    {
        std::ifstream f(dir + "/args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(f, line);)
            lines.push_back(line);
        return lines;
    }
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const uint64_t end = Steinberg::Vst::host::RunLoop::nowMs() + uint64_t(timeoutMs);
        while (!done()) {
            if (Steinberg::Vst::host::RunLoop::nowMs() >= end)
                return false;
            loop->runOnce(5);
        }
        return true;
    }

    Steinberg::IPtr<Steinberg::Vst::host::RunLoop> loop;
    std::string dir;
    std::string savedPath;
    std::optional<std::string> savedDesktop;
    SharedPointer<Delegate> delegate;
};

TEST_F(FileSelectorTest, ScriptedResultEndsLaterWithTheEndMessage)
{
    FileSelectorTesting::setScriptedResult({"/tmp/x/Bassline.tvk3"});
    auto selector = owned(CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile));
    selector->setTitle("Import pattern");
    selector->addFileExtension(CFileExtension("Tvk3 pattern", "tvk3"));
    selector->addFileExtension(CFileExtension("ABL pattern", "pat"));
    const int runsBefore = FileSelectorTesting::runCount();
    ASSERT_TRUE(selector->run(delegate));
    EXPECT_FALSE(selector->run(delegate)); // already running
    CNewFileSelector* raw = selector.get();
    selector = nullptr; // the editor lets go of it right after run
    EXPECT_EQ(delegate->calls, 0);          // never inside run

    ASSERT_TRUE(pumpUntil([&] { return delegate->calls > 0; }));
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(delegate->lastMessage, "CNewFileSelector Select End Message");
    EXPECT_EQ(delegate->files, std::vector<std::string>{"/tmp/x/Bassline.tvk3"});
    EXPECT_EQ(delegate->threadId, std::this_thread::get_id());
    EXPECT_EQ(FileSelectorTesting::runCount(), runsBefore + 1);
    const auto& info = FileSelectorTesting::lastRun();
    EXPECT_EQ(info.title, "Import pattern");
    ASSERT_EQ(info.extensions.size(), 2u);
    EXPECT_EQ(info.extensions[1].getExtension(), "pat");
    EXPECT_TRUE(info.program.empty());
    (void)raw;

    // A cancelled dialog: the same message with no file.
    FileSelectorTesting::setScriptedResult({});
    auto second = owned(CNewFileSelector::create(nullptr, CNewFileSelector::kSelectSaveFile));
    ASSERT_TRUE(second->run(delegate));
    ASSERT_TRUE(pumpUntil([&] { return delegate->calls == 2; }));
    EXPECT_TRUE(delegate->files.empty());
    EXPECT_EQ(second->getNumSelectedFiles(), 0u);
    EXPECT_EQ(second->getSelectedFile(0), nullptr);
}

TEST_F(FileSelectorTest, ZenityRunsWithoutShellAndWithoutBlockingTheLoop)
{
    writeProgram("zenity", "/tmp/out/Bassline.pat\n", 0, 0.3);
    // Other timers keep running while the dialog is open.
    struct Ticker : Steinberg::ITimerCallback {
        void onTimer(Steinberg::Timer*) override { ++ticks; }
        int ticks = 0;
    } ticker;
    Steinberg::Timer* timer = Steinberg::Timer::create(&ticker, 10);

    auto selector = owned(CNewFileSelector::create(nullptr, CNewFileSelector::kSelectSaveFile));
    const std::string title = "Export \"$(touch pwned)\" `id` ; pattern";
    selector->setTitle(title);
    selector->setDefaultSaveName("Bassline.pat");
    selector->addFileExtension(CFileExtension("ABL2 pattern file", "pat"));
    ASSERT_TRUE(selector->run(delegate));
    EXPECT_EQ(FileSelectorTesting::lastRun().program, dir + "/zenity");

    ASSERT_TRUE(pumpUntil([&] { return delegate->calls > 0; }));
    EXPECT_GE(ticker.ticks, 3); // other timers kept running while the dialog was open
    timer->release();
    EXPECT_EQ(delegate->files, std::vector<std::string>{"/tmp/out/Bassline.pat"});
    EXPECT_EQ(delegate->threadId, std::this_thread::get_id());

    const std::vector<std::string> expected = {
        "--file-selection",          "--title=" + title,
        "--save",                    "--confirm-overwrite",
        "--filename=Bassline.pat",   "--file-filter=ABL2 pattern file (*.pat) | *.pat",
    };
    EXPECT_EQ(recordedArgs(), expected);
    // The title went through as one argument: nothing was run by a shell.
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
    EXPECT_NE(access("pwned", F_OK), 0);
}

TEST_F(FileSelectorTest, DialogOutcomes)
{
    struct Case {
        const char* name;
        const char* program; // nullptr: no dialog program installed
        std::string output;
        int status;
        CNewFileSelector::Style style;
        bool multiple;
        std::vector<std::string> files;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"cancelled zenity", "zenity", "", 1, CNewFileSelector::kSelectFile, false, {}, {}},
        {"zenity folder", "zenity", "/home/u/My Patterns\n", 0, CNewFileSelector::kSelectDirectory, false,
         {"/home/u/My Patterns"}, {"--file-selection", "--title=Select Samples Folder", "--directory"}},
        {"zenity several files", "zenity", "/a/1.tvk3\n/a/2.tvk3\nnot-absolute\n/a/3.303\n", 0,
         CNewFileSelector::kSelectFile, true, {"/a/1.tvk3", "/a/2.tvk3", "/a/3.303"}, {}},
        {"one file asked, several printed", "zenity", "/a/1.tvk3\n/a/2.tvk3\n", 0, CNewFileSelector::kSelectFile,
         false, {"/a/1.tvk3"}, {}},
        {"kdialog only", "kdialog", "/k/song.pat\n", 0, CNewFileSelector::kSelectFile, false, {"/k/song.pat"},
         {"--title", "Select Samples Folder", "--getopenfilename"}},
        {"no dialog program", nullptr, "", 0, CNewFileSelector::kSelectFile, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((dir + "/zenity").c_str());
        unlink((dir + "/kdialog").c_str());
        unlink((dir + "/args").c_str());
        if (c.program)
            writeProgram(c.program, c.output, c.status, 0.05);
        auto selector = owned(CNewFileSelector::create(nullptr, c.style));
        selector->setTitle("Select Samples Folder");
        selector->setAllowMultiFileSelection(c.multiple);
        const int calls = delegate->calls;
        ASSERT_TRUE(selector->run(delegate));
        ASSERT_TRUE(pumpUntil([&] { return delegate->calls == calls + 1; }));
        EXPECT_EQ(delegate->files, c.files);
        const auto args = recordedArgs();
        for (size_t i = 0; i < c.args.size(); ++i) {
            ASSERT_LT(i, args.size());
            EXPECT_EQ(args[i], c.args[i]);
        }
        if (!c.program) {
            EXPECT_TRUE(FileSelectorTesting::lastRun().program.empty());
        }
    }
}

TEST_F(FileSelectorTest, CancelStopsTheDialogWithoutNotifying)
{
    writeProgram("zenity", "/tmp/never\n", 0, 30);
    auto selector = owned(CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile));
    ASSERT_TRUE(selector->run(delegate));
    pumpUntil([&] { return access((dir + "/args").c_str(), F_OK) == 0; }, 2000);
    EXPECT_TRUE(selector->isRunning());
    selector->cancel();
    EXPECT_FALSE(selector->isRunning());
    loop->runFor(100);
    EXPECT_EQ(delegate->calls, 0);
    EXPECT_EQ(delegate->getNbReference(), 1); // the selector let go of it
}

TEST(FileSelectorArguments, FiltersAndNamesPerProgram)
{
    auto selector = owned(CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile));
    selector->setInitialDirectory("/home/u/patterns");
    selector->addFileExtension(CFileExtension("Tvk3 pattern", "tvk3"));
    selector->addFileExtension(CFileExtension("Bad | name", "303"));
    EXPECT_EQ(FileSelectorPlatform::dialogArguments("zenity", *selector),
              (std::vector<std::string>{"--file-selection", "--filename=/home/u/patterns/",
                                        "--file-filter=All supported files | *.tvk3 *.303",
                                        "--file-filter=Tvk3 pattern (*.tvk3) | *.tvk3",
                                        "--file-filter=Bad   name (*.303) | *.303"}));
    EXPECT_EQ(FileSelectorPlatform::dialogArguments("kdialog", *selector),
              (std::vector<std::string>{"--getopenfilename", "/home/u/patterns",
                                        "*.tvk3 *.303|All supported files\n*.tvk3|Tvk3 pattern\n*.303|Bad   name"}));

    auto save = owned(CNewFileSelector::create(nullptr, CNewFileSelector::kSelectSaveFile));
    save->setDefaultSaveName("bank.b303");
    save->setInitialDirectory("/data");
    EXPECT_EQ(FileSelectorPlatform::dialogArguments("kdialog", *save),
              (std::vector<std::string>{"--getsavefilename", "/data/bank.b303"}));

    // A folder dialog without a folder to start in starts in the home folder
    // with either program (zenity's "Recent" list cannot choose a folder).
    auto folder = owned(CNewFileSelector::create(nullptr, CNewFileSelector::kSelectDirectory));
    tvk3::test::ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(FileSelectorPlatform::dialogArguments("zenity", *folder),
              (std::vector<std::string>{"--file-selection", "--directory", "--filename=/home/u/"}));
    EXPECT_EQ(FileSelectorPlatform::dialogArguments("kdialog", *folder),
              (std::vector<std::string>{"--getexistingdirectory", "/home/u"}));
}

} // namespace
