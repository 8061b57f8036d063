// The worked example of sim/README.md, taken from the file itself, behaves as the text says.
#include <fstream>
#include <sstream>

#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

// Returns the first json block after the "### Worked example" heading of the README at
// CLISITEF_SIM_README, so these tests run whatever scenario the text shows.
std::string ReadmeExample() {
  std::ifstream file(CLISITEF_SIM_README);
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const std::size_t section = readme.find("### Worked example");
  const std::size_t begin = readme.find("```json\n", section);
  // The search for the closing fence starts 8 characters past begin, the length of "```json\n", so
  // the opening fence cannot be taken for the closing one.
  const std::size_t end = readme.find("```\n", begin + 8);
  // If the heading or either fence is not found, the test fails and an empty object is handed
  // back, so SetUp still has a scenario to load.
  if (section == std::string::npos || begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "no worked example in " << CLISITEF_SIM_README;
    return "{}";
  }
  // For example, with begin at 100 and end at 150, this returns the 42 characters from 108: the
  // block without either fence.
  return readme.substr(begin + 8, end - begin - 8);
}

class ReadmeExampleTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The scenario must be in place before Configure. A configuration that does not return 0 stops
    // each test before its body runs.
    UseScenario(ReadmeExample());
    ASSERT_EQ(Configure(), 0);
  }
};

TEST_F(ReadmeExampleTest, InstalmentsApproved) {
  Backend backend;
  ASSERT_EQ(backend.Start(3, "10,00"), 10000);
  EXPECT_EQ(backend.Next().buffer, "Insira o cartao");
  // The five polls (command 23) come between the card prompt and the menu (command 21). Each poll
  // is labelled with its index, so a failure shows which poll went wrong.
  for (int poll = 0; poll < 5; ++poll) EXPECT_EQ(backend.Next().command, 23) << poll;
  EXPECT_EQ(backend.Next().command, 21);
  // Answering "2" to the menu leads to a step for field 505, which receives "3" on the next call.
  EXPECT_EQ(backend.Next("2").field, 505);
  std::map<int, std::string> returned;
  // Collects every step returned with 10000, keyed by field, until another result ends the
  // dialogue. A field given twice keeps its last buffer.
  for (Step step = backend.Next("3"); step.result == 10000; step = backend.Next()) {
    returned[step.field] = step.buffer;
  }
  EXPECT_EQ(returned, (std::map<int, std::string>{{100, "0202"},
                                                  {105, "20240305120000"},
                                                  {121, "VIA CLIENTE\nVALOR R$ 10,00\nPARCELAS 3"},
                                                  {122, "VIA LOJA\nVALOR R$ 10,00\nNSU 000001"},
                                                  {133, "000001"},
                                                  {505, "3"},
                                                  {2021, "411111******1111"}}));
}

TEST_F(ReadmeExampleTest, RefusedValueAndInterrupt) {
  Backend backend;
  ASSERT_EQ(backend.Start(3, "10,99"), 10000);
  // Answers "1" to the menu and leaves every other step empty. With the value 10,99 the dialogue
  // ends with 5.
  const auto steps = backend.Run([](const Step& step) {
    return std::pair<std::string, int>(step.command == 21 ? "1" : "", 0);
  });
  EXPECT_EQ(steps.back().result, 5);
  ASSERT_EQ(backend.Start(3, "10,00"), 10000);
  backend.Next();
  EXPECT_EQ(backend.Next().command, 23);
  // Answering a poll with -1 as the second argument ends the dialogue with -2.
  EXPECT_EQ(backend.Next("", -1).result, -2);
}

}  // namespace
}  // namespace clisitef_sim_test
