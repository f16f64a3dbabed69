// The collision rule against the table that the packing and publishing
// tools' test reads too (tests/shared/entry_name_cases.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/entry_plan.h"
#include "package/package_error.h"
#include "tests/shared/case_rows.h"

namespace qiro::package {
namespace {

struct NameSetCase {
  std::string what;
  std::string outcome;  // "accepted", or the whole refusal
  std::vector<IndexEntry> entries;
};

// One case a line: what|outcome|name|name...
std::vector<NameSetCase> shared_cases() {
  std::vector<NameSetCase> cases;
  for (const auto& fields : testing::shared_case_rows(QIRO_ENTRY_NAME_CASES)) {
    EXPECT_GE(fields.size(), 4u) << fields.front();
    if (fields.size() < 4) continue;
    NameSetCase c{fields[0], fields[1], {}};
    for (std::size_t i = 2; i < fields.size(); ++i) c.entries.push_back({fields[i], 1});
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(EntryPlanSharedCases, RefusesExactlyWhatCollidesOnWindows) {
  const std::vector<NameSetCase> cases = shared_cases();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string outcome = "accepted";
    try {
      EXPECT_EQ(plan_files(c.entries).size(), c.entries.size());
    } catch (const PackageError& error) {
      EXPECT_EQ(error.kind(), FailureKind::kUnsafeEntry);
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// The table's ends: the first and last runs, a run with a step of two, and
// units just outside runs.
TEST(EntryPlanFold, UpperCasesUnitByUnitAtTheTablesEdges) {
  EXPECT_EQ(fold_entry_name(u"az`{@"), u"AZ`{@");
  EXPECT_EQ(fold_entry_name(u"\u0101\u0102\u012F\u0130"), u"\u0100\u0102\u012E\u0130");
  EXPECT_EQ(fold_entry_name(u"\uFF41\uFF5A\uFF5B"), u"\uFF21\uFF3A\uFF5B");
  EXPECT_EQ(fold_entry_name(u"\u00FF\u00F7"), u"\u0178\u00F7");
}

}  // namespace
}  // namespace qiro::package
