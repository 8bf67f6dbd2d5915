// What the settings had to leave out (a secret protected on another computer) reaches the run log
// when the engine starts, and the engine runs on.
#include <gtest/gtest.h>

#include "tests/fixtures/engine_fixture.h"

namespace {

config::Settings WithNotes() {
  config::Settings settings;
  settings.notes = {"[Remote] ClientControlSecret in C:\\VEXABASE\\VexaUpdate.ini is protected on another computer",
                    "[Database] Password in C:\\VEXABASE\\VexaUpdate.ini is protected on another computer"};
  return settings;
}

class SettingsNotesTest : public testing_support::EngineFixture {
 protected:
  SettingsNotesTest() : EngineFixture(WithNotes()) {}
};

TEST_F(SettingsNotesTest, EachNoteIsOneRunLogEntry) {
  EXPECT_EQ(RunLogMessages(),
            (std::vector<std::string>{
                "Falha(15) LeConfiguracao\r\n[Remote] ClientControlSecret in C:\\VEXABASE\\VexaUpdate.ini is "
                "protected on another computer",
                "Falha(15) LeConfiguracao\r\n[Database] Password in C:\\VEXABASE\\VexaUpdate.ini is protected on "
                "another computer"}));
}

class NoSettingsNotesTest : public testing_support::EngineFixture {};

TEST_F(NoSettingsNotesTest, SettingsWithoutNotesWriteNothing) { EXPECT_EQ(RunLog(), ""); }

}  // namespace
