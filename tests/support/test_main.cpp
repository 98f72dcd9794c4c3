// Entry point of every folder's test executable. All test files of a folder
// are linked into one executable, so the objects of the server are linked
// once per folder instead of once per file; "--vx_file=NAME" runs only the
// tests defined in the source file NAME (its base name), which lets ctest
// still run and report every file on its own.

#include <cstdio>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
std::string BaseName(char const *path)
{
    std::string p(path ? path : "");
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The filter that selects every test of the file; empty when it has none.
std::string FilterForFile(std::string const &file)
{
    std::string filter;
    testing::UnitTest *unit = testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s)
    {
        testing::TestSuite const *suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t)
        {
            testing::TestInfo const *info = suite->GetTestInfo(t);
            if (BaseName(info->file()) != file)
                continue;
            if (!filter.empty())
                filter += ':';
            filter += suite->name();
            filter += '.';
            filter += info->name();
        }
    }
    return filter;
}
} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);

    static char const option[] = "--vx_file=";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], option, sizeof(option) - 1) != 0)
            continue;
        std::string const file = argv[i] + sizeof(option) - 1;
        std::string const filter = FilterForFile(file);
        if (filter.empty())
        {
            // a file whose tests are not linked in must not pass unnoticed
            std::fprintf(stderr, "no tests of %s are linked into %s\n", file.c_str(), argv[0]);
            return 1;
        }
        // an explicit filter wins: the re-run of a death test in a child
        // process names its one test, and so may a developer
        if (GTEST_FLAG_GET(filter) == "*")
            GTEST_FLAG_SET(filter, filter);
    }
    return RUN_ALL_TESTS();
}
