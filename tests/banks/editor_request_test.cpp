// The editor's side of a bank import: the request goes to the processor, which
// tells the controller what the import changed (module_test.cpp); the
// editor itself changes nothing. The sound of an ABL pattern reaches the host
// as edits inside gestures.
#include "bank_fixtures.h"
#include "controller/controller_fixture.h"
#include "support/host_gestures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace banktest;
using namespace ctrltest;
namespace fs = std::filesystem;

class EditorBankRequest : public ControllerTest {
 protected:
  std::string write(const std::vector<uint8_t>& bytes) { return writeTestFile("bank ü.b303", bytes); }
  // The path of the one "ImportBank" request the processor received.
  std::string requestedPath() {
    std::string path;
    int requests = 0;
    for (const auto& m : peer.received) {
      if (m.id != "ImportBank") continue;
      ++requests;
      if (auto text = m.attributes->stringValue("ImportBank")) path = toUtf8(*text);
    }
    EXPECT_EQ(requests, 1);
    return path;
  }
  double value(ParamID id) { return controller->getParamNormalized(id); }
};

// Every bank, old, new or refused, goes to the processor only: the values
// the import changes come back from there once, as the editor's edits.
TEST_F(EditorBankRequest, BanksOnlyGoToTheProcessor) {
  V3Bank v3;
  v3.params[5] = 0.9;
  OldBank old;
  old.params.assign(8, 0.9f);
  old.records.push_back({0, {{30, 0, 0}}, "x"});
  OldBank refused;  // no pattern records
  refused.params.assign(8, 0.9f);
  for (const auto& bytes : {bytesOf(v3), bytesOf(old), bytesOf(refused)}) {
    init();
    FakeEditor& editor = openEditor();
    const double before = value(5);
    const std::string path = write(bytes);
    editor.requestBankImport(path);
    EXPECT_EQ(requestedPath(), path);
    EXPECT_EQ(value(5), before);
    EXPECT_TRUE(handler->edits().empty());
    TearDown();
    peer.received.clear();
    SetUp();
  }
}

// Each value an ABL pattern's sound line sets comes to the host inside a
// gesture of its parameter.
TEST_F(EditorBankRequest, ImportedSoundsTellTheHostInsideGestures) {
  const std::string ablText = "; ABL2 Meta tag: 2\n; tune:0.1:0.2:0.3:0.4:0.5:0.6:0.7\nC-2100\nD-2100\n";
  const std::string abl = writeTestFile("sound.pat", std::vector<uint8_t>(ablText.begin(), ablText.end()));
  init();
  FakeEditor& editor = openEditor();
  struct Case {
    const char* what;
    std::function<void()> import;
    int edited;  // an id the file sets
  } cases[] = {
      {"ABL pattern", [&] { editor.importAblFile(abl); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handler->clearHistory();
    c.import();
    std::vector<std::string> record;
    for (const auto& e : handler->edits()) {
      const char* kind = e.kind == host::ComponentHandler::EditKind::Begin   ? "begin "
                         : e.kind == host::ComponentHandler::EditKind::End ? "end "
                                                                            : "edit ";
      record.push_back(kind + std::to_string(e.id));
    }
    EXPECT_EQ(tvk3::test::gestureFaults(record), std::vector<std::string>{});
    EXPECT_TRUE(tvk3::test::editedIds(record).count(c.edited));
  }
}

}  // namespace
