// Every setting and command of the whole program has a help text in the
// shipped languages, so that the documentation dump ("--doc") never shows an
// operator a bare identifier in place of what the item does. The top layer's
// tests link every folder, so the registry here holds what the server
// registers.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/echo_language.h"
#include "tConfiguration.h"
#include "tLocale.h"

namespace
{
TEST(RegistryHelp, EveryListedItemHasAHelpTextInTheShippedLanguages)
{
    UseBundledEnglish();
    ASSERT_GT(tConfItemBase::ConfItemMap().size(), 500u);

    std::vector<tString> const missing = tConfItemBase::UndocumentedNames();
    std::ostringstream names;
    for (tString const &name : missing)
    {
        tString entry(name);
        tToLower(entry);
        names << "\n  " << name.c_str() << " (language entry " << entry.c_str() << "_help, or the one its help names)";
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " settings and commands have no help text:" << names.str();
}
} // namespace
