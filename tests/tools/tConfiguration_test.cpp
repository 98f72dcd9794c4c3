// The setting registry: names, comments, unknown names and suggestions, the
// value types, validators, line settings and continuation lines, aborts,
// the recording of configuration lines, the documentation dump and the
// saved-settings layout.

#include "tools/registry_support.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "tRecorder.h"

using namespace registry_test;

namespace
{
// The fixed int underlying type makes every int a valid value of the enum. That is why the tables
// can expect 9 and -3 to be stored although no enumerator has them, while 4294967297, which is
// 2^32 + 1, has to be refused rather than wrapped to 1.
enum eTestMode : int
{
    eTestModeA = 0,
    eTestModeB = 1,
    eTestModeC = 7
};

// Adds nothing to RegistryTest; it gives the tests below their suite name.
class Registry : public RegistryTest
{
};

// --------------------------------------------------------------------------
// names and comments

TEST_F(Registry, NamesAreCaseInsensitiveAndMayBeQuoted)
{
    // The variable comes before the item because the item writes through to it. Locals are
    // destroyed in reverse order, so the item is gone before the storage it is bound to; keep that
    // order when adding tests.
    int value = 0;
    tConfItem<int> item("REG_CASE_LIMIT", value);

    struct Case
    {
        char const *line;
        int expected;
    };
    // Each row sets a number the previous row did not leave behind, so a spelling that fails to
    // find the item shows up as a stale value instead of passing by chance.
    Case const cases[] = {
        {"REG_CASE_LIMIT 1", 1},
        {"reg_case_limit 2", 2},
        {"Reg_Case_Limit 3", 3},
        {"\"reg_case_limit\" 4", 4},
        {"   reg_case_limit 5", 5},
    };
    for (Case const &c : cases)
    {
        Line(c.line);
        EXPECT_EQ(value, c.expected) << c.line;
    }
    // The output gathers over all five lines, so one search after the loop covers them all.
    EXPECT_EQ(Out().find("config_command_unknown"), std::string::npos) << Out();
}

TEST_F(Registry, CommentsAndBlankLinesChangeNothing)
{
    int value = 10;
    tConfItem<int> item("REG_COMMENT_LIMIT", value);

    // The numbers in the comment lines all differ from 10, so running one of them by mistake would
    // change the value.
    Lines("# REG_COMMENT_LIMIT 1\n"
          "#REG_COMMENT_LIMIT 2\n"
          "\n"
          "    \n"
          "\t\n"
          "  # REG_COMMENT_LIMIT 3\n");
    EXPECT_EQ(value, 10);
    EXPECT_EQ(Out(), "");
}

// --------------------------------------------------------------------------
// unknown names

TEST_F(Registry, UnknownNameWithoutSuggestionsPrintsOnlyTheUnknownLine)
{
    Line("reg_nothing_is_called_like_this 5");
    // The name is echoed in upper case although it was typed in lower case. Comparing the whole
    // output also proves that the heading for suggestions is left out when there are none.
    EXPECT_EQ(Out(), "config_command_unknown(REG_NOTHING_IS_CALLED_LIKE_THIS)\n");
}

TEST_F(Registry, UnknownNameListsContainingNamesPaddedToTheLongest)
{
    int a = 0, b = 0;
    tConfItem<int> shortItem("ZQXWA", tOutput(tString("short help")), a);
    tConfItem<int> longItem("ZQXW_LONGER", tOutput(tString("long help")), b);

    Line("zqxw");
    // ZQXW_LONGER has 11 characters and ZQXWA has 5, so the short name gets 6 blanks of padding
    // plus the one that separates name and help.
    EXPECT_EQ(Out(), "config_command_unknown(ZQXW)\n"
                     "config_command_other\n"
                     "ZQXWA       (short help)\n"
                     "ZQXW_LONGER (long help)\n");
}

TEST_F(Registry, OneLetterListsThreeSuggestionsThenMore)
{
    // Five matching items are more than the three that get listed, so at least two are left over
    // for the closing "more" line.
    int v[5] = {};
    tConfItem<int> i0("REGQ0", v[0]), i1("REGQ1", v[1]), i2("REGQ2", v[2]), i3("REGQ3", v[3]), i4("REGQ4", v[4]);

    Line("q");
    // The suggestions are counted by their opening brackets and not looked up by name, so the test
    // does not depend on which of the registered names containing a q are picked.
    std::string out = Out();
    size_t lines = 0;
    for (size_t pos = out.find("(", 0); pos != std::string::npos; pos = out.find("(", pos + 1))
        ++lines;
    // "config_command_unknown(Q)" holds one bracket, each suggestion one more
    EXPECT_EQ(lines, 1u + 3u) << out;
    EXPECT_NE(out.find("config_command_other\n"), std::string::npos);
    // Comparing the tail, and not searching the text, requires the "more" line to come last, after
    // the suggestions.
    EXPECT_EQ(out.substr(out.size() - std::string("config_command_more\n").size()), "config_command_more\n");
}

TEST_F(Registry, UnknownNameReportDependsOnTheSwitches)
{
    int a = 0;
    tConfItem<int> item("ZQXWB", a);

    // The switches are static members of tConfItemBase and so hold for the whole registry, not for
    // one item. ZQXWB contains the unknown name, so there is a suggestion to hold back; with
    // printErrors off neither it nor the unknown line may appear.
    tConfItemBase::printErrors = false;
    Line("zqxw 1");
    EXPECT_EQ(Out(), "");

    tConfItemBase::printErrors = true;
    tConfItemBase::printChange = false;
    Line("zqxw 1");
    // With printChange off the unknown line stays, but the suggestions give way to a single empty
    // line.
    EXPECT_EQ(Out(), "config_command_unknown(ZQXW)\n\n");
}

// --------------------------------------------------------------------------
// value types

// Runs "REG_VALUE <input>" on a setting of type T that starts at initial;
// returns what WriteVal writes afterwards and whether the value was refused.
template <class T>
std::pair<std::string, bool> RunValue(char const *initial, char const *input)
{
    T value{};
    {
        // The starting value goes through the same reader as the input, so a row can give it as
        // text for any type. This happens before the item exists, so nothing about it reaches the
        // console.
        std::istringstream s(initial);
        EXPECT_TRUE(tConfItemValue<T>::Read(s, value)) << initial;
    }
    tConfItem<T> item("REG_VALUE", value);
    // The capture is local to the call, so its text holds the report of this one line and rows
    // cannot disturb each other.
    CaptureConsole capture;
    std::string line = std::string("REG_VALUE ") + input;
    Line(line.c_str());
    // The first part is the form WriteVal produces, not the raw value: a text with a blank comes
    // back in quotes. The refusal is recognised by the start of the report up to the comma after
    // the name, whatever old and new values follow.
    return std::make_pair(Value(item),
                          capture.Text().find("config_value_not_changed(REG_VALUE,") != std::string::npos);
}

TEST_F(Registry, EachValueTypeReadsAndWritesItsForm)
{
    struct Case
    {
        char const *type;
        char const *initial;
        char const *input;
        char const *written;
        bool refused;
    };
    // An unquoted value ends at the first blank, so "-7 and more words" gives -7 and the string
    // row keeps "new". Floats are written with six significant digits, so 0.1234567 comes out as
    // 0.123457. A bool takes 0 and 1 but neither 2 nor the word true, and 40000 is refused because
    // a short ends at 32767.
    Case const cases[] = {
        {"int", "10", "12", "12", false},
        {"int", "10", "-7 and more words", "-7", false},
        {"int", "10", "abc", "10", true},
        {"int", "10", "-", "10", true},
        {"float", "1", "2.5", "2.5", false},
        {"float", "1", "0.1234567", "0.123457", false},
        {"float", "1", "x", "1", true},
        {"bool", "0", "1", "1", false},
        {"bool", "1", "0", "0", false},
        {"bool", "0", "2", "0", true},
        {"bool", "0", "true", "0", true},
        {"short", "5", "-300", "-300", false},
        {"short", "5", "40000", "5", true},
        {"ushort", "5", "65535", "65535", false},
        {"ushort", "5", "x", "5", true},
        {"string", "old", "new words", "new", false},
        {"string", "old", "\"new words\"", "\"new words\"", false},
        {"string", "old", "'single quoted'", "\"single quoted\"", false},
        {"enum", "0", "7", "7", false},
        {"enum", "1", "x", "1", true},
        {"enum", "1", "9", "9", false},
        {"enum", "1", "-3", "-3", false},
        {"enum", "1", "4294967297", "1", true},
        {"level", "1", "12", "12", false},
    };
    for (Case const &c : cases)
    {
        // Copied into a std::string so that the == tests below compare the text and not two
        // pointers.
        std::string type = c.type;
        std::pair<std::string, bool> r;
        if (type == "int")
            r = RunValue<int>(c.initial, c.input);
        else if (type == "float")
            r = RunValue<float>(c.initial, c.input);
        else if (type == "bool")
            r = RunValue<bool>(c.initial, c.input);
        else if (type == "short")
            r = RunValue<short>(c.initial, c.input);
        else if (type == "ushort")
            r = RunValue<unsigned short>(c.initial, c.input);
        else if (type == "string")
            r = RunValue<tString>(c.initial, c.input);
        else if (type == "enum")
            r = RunValue<eTestMode>(c.initial, c.input);
        else
            r = RunValue<tAccessLevel>(c.initial, c.input);
        EXPECT_EQ(r.first, c.written) << c.type << " " << c.input;
        // The value alone cannot tell every refusal: in the enum row that starts at 1, a wrapped
        // 4294967297 would also read 1. The flag is what separates the two.
        EXPECT_EQ(r.second, c.refused) << c.type << " " << c.input;
    }
}

// Runs "REG_UNSIGNED <input>" on an unsigned setting that holds 5; returns
// the value afterwards and the console's report.
template <class T>
std::pair<std::string, std::string> RunUnsigned(char const *input)
{
    // The report quotes this 5 as the old value, and it is what a refused row must still hold. A
    // new accepted row needs an input other than 5, because setting an equal value prints nothing.
    T value = 5;
    tSettingItem<T> item("REG_UNSIGNED", value);
    CaptureConsole capture;
    std::string line = std::string("REG_UNSIGNED ") + input;
    Line(line.c_str());
    return std::make_pair(Value(item), capture.Text());
}

TEST_F(Registry, UnsignedSettingsRefuseNumbersTheyCannotHold)
{
    struct Case
    {
        char const *type;
        char const *input;
        char const *value;  // afterwards
        char const *report; // the console's line
    };
    // Standard stream extraction into an unsigned type accepts a minus sign and wraps, so the
    // negative rows demand more than operator>> gives. They include inputs that would wrap to the
    // harmless-looking 1: -65535 in 16 bits and -18446744073709551615 in 64. The unsigned long
    // rows have no largest value, because that type has 32 bits on some platforms and 64 on
    // others.
    Case const cases[] = {
        // a negative number never wraps to a large one
        {"ushort", "-1", "5", "config_value_not_changed(REG_UNSIGNED,5,-1)\n"},
        {"uint", "-1", "5", "config_value_not_changed(REG_UNSIGNED,5,-1)\n"},
        {"ulong", "-1", "5", "config_value_not_changed(REG_UNSIGNED,5,-1)\n"},
        {"ulonglong", "-1", "5", "config_value_not_changed(REG_UNSIGNED,5,-1)\n"},
        {"ushort", "-65535", "5", "config_value_not_changed(REG_UNSIGNED,5,-65535)\n"},
        {"ulonglong", "-18446744073709551615", "5",
         "config_value_not_changed(REG_UNSIGNED,5,-18446744073709551615)\n"},
        {"uint", "  -7 and more words", "5", "config_value_not_changed(REG_UNSIGNED,5,-7)\n"},
        // minus zero is zero
        {"ushort", "-0", "0", "config_value_changed(REG_UNSIGNED,5,0)\n"},
        {"uint", "-0", "0", "config_value_changed(REG_UNSIGNED,5,0)\n"},
        {"ulong", "-00", "0", "config_value_changed(REG_UNSIGNED,5,0)\n"},
        {"ulonglong", "-0", "0", "config_value_changed(REG_UNSIGNED,5,0)\n"},
        // the largest value each holds, and one more
        {"ushort", "65535", "65535", "config_value_changed(REG_UNSIGNED,5,65535)\n"},
        {"ushort", "65536", "5", "config_value_not_changed(REG_UNSIGNED,5,65536)\n"},
        {"uint", "4294967295", "4294967295", "config_value_changed(REG_UNSIGNED,5,4294967295)\n"},
        {"uint", "4294967296", "5", "config_value_not_changed(REG_UNSIGNED,5,4294967296)\n"},
        {"ulonglong", "18446744073709551615", "18446744073709551615",
         "config_value_changed(REG_UNSIGNED,5,18446744073709551615)\n"},
        {"ulonglong", "18446744073709551616", "5",
         "config_value_not_changed(REG_UNSIGNED,5,18446744073709551616)\n"},
        {"ushort", "99999999999999999999999999", "5",
         "config_value_not_changed(REG_UNSIGNED,5,99999999999999999999999999)\n"},
        {"ulong", "-99999999999999999999999999", "5",
         "config_value_not_changed(REG_UNSIGNED,5,-99999999999999999999999999)\n"},
        // what is no number is refused alike, named by the word typed
        {"ushort", "--1", "5", "config_value_not_changed(REG_UNSIGNED,5,--1)\n"},
        {"uint", "-+1", "5", "config_value_not_changed(REG_UNSIGNED,5,-+1)\n"},
        {"ulong", "- 1", "5", "config_value_not_changed(REG_UNSIGNED,5,-)\n"},
        {"ulonglong", "-", "5", "config_value_not_changed(REG_UNSIGNED,5,-)\n"},
        {"ushort", "x", "5", "config_value_not_changed(REG_UNSIGNED,5,x)\n"},
        {"uint", "+-1", "5", "config_value_not_changed(REG_UNSIGNED,5,+-1)\n"},
        {"ushort", "+7", "7", "config_value_changed(REG_UNSIGNED,5,7)\n"},
        {"ushort", "12abc", "5", "config_value_not_changed(REG_UNSIGNED,5,12abc)\n"},
    };
    for (Case const &c : cases)
    {
        std::string type = c.type;
        std::pair<std::string, std::string> r;
        if (type == "ushort")
            r = RunUnsigned<unsigned short>(c.input);
        else if (type == "uint")
            r = RunUnsigned<unsigned int>(c.input);
        else if (type == "ulong")
            r = RunUnsigned<unsigned long>(c.input);
        else
            r = RunUnsigned<unsigned long long>(c.input);
        EXPECT_EQ(r.first, c.value) << c.type << " " << c.input;
        // The whole console text is compared, so a row also fails if anything is printed besides
        // its one line.
        EXPECT_EQ(r.second, c.report) << c.type << " " << c.input;
    }
}

// Runs "REG_WHOLE <input>" on a setting that holds what "initial" reads as;
// returns the value afterwards and the console's report.
template <class T>
std::pair<std::string, std::string> RunWhole(char const *initial, char const *input)
{
    // The starting value is a parameter here, unlike in RunUnsigned, so that a row can let the
    // item already hold the number at the front of the input, as in 15 and "15abc".
    T value{};
    {
        std::istringstream s(initial);
        EXPECT_TRUE(tConfItemValue<T>::Read(s, value)) << initial;
    }
    tSettingItem<T> item("REG_WHOLE", value);
    CaptureConsole capture;
    std::string line = std::string("REG_WHOLE ") + input;
    Line(line.c_str());
    return std::make_pair(Value(item), capture.Text());
}

// Characters glued to a number make it one the setting cannot hold, whatever
// the number's type; blanks and the words after them are no part of it.
TEST_F(Registry, NumbersAreReadWhole)
{
    struct Case
    {
        char const *type;
        char const *initial;
        char const *input;
        char const *value;  // afterwards
        char const *report; // the console's line, empty for none
    };
    // What counts as glued on depends on the type: "1e3" is 1 followed by stray characters for an
    // int but a complete 1000 for a float. A tab ends a number as a blank does, so "15\tabc" is
    // accepted as 15, while the comma in "7,5" does not end it and the whole word is refused.
    Case const cases[] = {
        {"int", "1", "1e3", "1", "config_value_not_changed(REG_WHOLE,1,1e3)\n"},
        {"int", "1", "0x10", "1", "config_value_not_changed(REG_WHOLE,1,#10)\n"},
        {"int", "1", "15abc", "1", "config_value_not_changed(REG_WHOLE,1,15abc)\n"},
        {"int", "1", "1e20", "1", "config_value_not_changed(REG_WHOLE,1,1e20)\n"},
        {"int", "1", "-2x and more words", "1", "config_value_not_changed(REG_WHOLE,1,-2x)\n"},
        // the refusal does not depend on the number read being the value held
        {"int", "15", "15abc", "15", "config_value_not_changed(REG_WHOLE,15,15abc)\n"},
        {"int", "1", "15 \t ", "15", "config_value_changed(REG_WHOLE,1,15)\n"},
        {"int", "1", "15\tabc", "15", "config_value_changed(REG_WHOLE,1,15)\n"},
        {"short", "1", "7,5", "1", "config_value_not_changed(REG_WHOLE,1,7,5)\n"},
        {"ushort", "1", "0x10", "1", "config_value_not_changed(REG_WHOLE,1,#10)\n"},
        {"float", "1", "1.5abc", "1", "config_value_not_changed(REG_WHOLE,1,1.5abc)\n"},
        {"float", "1", "2.5.1", "1", "config_value_not_changed(REG_WHOLE,1,2.5.1)\n"},
        {"float", "1", "1e3", "1000", "config_value_changed(REG_WHOLE,1,1000)\n"},
        {"float", "1", "-2.5 m", "-2.5", "config_value_changed(REG_WHOLE,1,-2.5)\n"},
        {"bool", "0", "1x", "0", "config_value_not_changed(REG_WHOLE,0,1x)\n"},
        {"enum", "0", "7up", "0", "config_value_not_changed(REG_WHOLE,0,7up)\n"},
        {"level", "1", "12b", "1", "config_value_not_changed(REG_WHOLE,1,12b)\n"},
        // a text is a token: it has no number to end
        {"string", "old", "15abc", "15abc", "config_value_changed(REG_WHOLE,old,15abc)\n"},
    };
    for (Case const &c : cases)
    {
        std::string type = c.type;
        std::pair<std::string, std::string> r;
        // The type name picks the template instance; the last branch takes the string rows and any
        // name not listed, so a new type needs a branch of its own.
        if (type == "int")
            r = RunWhole<int>(c.initial, c.input);
        else if (type == "short")
            r = RunWhole<short>(c.initial, c.input);
        else if (type == "ushort")
            r = RunWhole<unsigned short>(c.initial, c.input);
        else if (type == "float")
            r = RunWhole<float>(c.initial, c.input);
        else if (type == "bool")
            r = RunWhole<bool>(c.initial, c.input);
        else if (type == "enum")
            r = RunWhole<eTestMode>(c.initial, c.input);
        else if (type == "level")
            r = RunWhole<tAccessLevel>(c.initial, c.input);
        else
            r = RunWhole<tString>(c.initial, c.input);
        EXPECT_EQ(r.first, c.value) << c.type << " " << c.input;
        EXPECT_EQ(r.second, c.report) << c.type << " " << c.input;
    }
}

// Whatever makes a value unfit (a number beyond the type or the range,
// characters glued to it, no number at all, a validator's no), the report
// is one line in one wording that names the value as typed: up to a blank
// for what no reading takes, as far as the reading went otherwise. A "0x"
// in it is shown as "#": the console would take it and the six characters
// after it for a colour code, the rest of the line with them.
TEST_F(Registry, EveryRefusedValueIsReportedInOneWordingAsTyped)
{
    int whole = 4;
    float number = 10;
    tString text("old");
    tSettingItem<int> wholeItem("REG_REFUSED_INT", whole);
    tSettingItem<float> numberItem("REG_REFUSED_FLOAT", number);
    // The validator stands in for the range here: the quoted text in the last row reads without
    // trouble and is refused only for being too long.
    tSettingItem<tString> textItem("REG_REFUSED_TEXT", text, [](tString const &v) { return v.Len() < 8; });
    // 65536 fits an int but lies above 255, while 99999999999 does not fit an int at all. With
    // both in the table, a refusal by the range and one by the reader must give the same wording.
    tConfItemRange<int> const wholeRange(wholeItem, 0, 255);

    struct Case
    {
        char const *line;
        char const *report;
    };
    // Replacing "0x" works from left to right on the typed word: in x0x0xRESETT the first x stays,
    // the two "0x" pairs become "##", and RESETT follows, giving x##RESETT. A quoted text is a
    // single value, so its report keeps the quotes and the blank inside. 1e39 is refused because
    // the largest float is about 3.4e38.
    Case const cases[] = {
        {"REG_REFUSED_INT 65536", "config_value_not_changed(REG_REFUSED_INT,4,65536)\n"},
        {"REG_REFUSED_INT 15abc", "config_value_not_changed(REG_REFUSED_INT,4,15abc)\n"},
        {"REG_REFUSED_INT 99999999999", "config_value_not_changed(REG_REFUSED_INT,4,99999999999)\n"},
        {"REG_REFUSED_INT -99999999999 and more", "config_value_not_changed(REG_REFUSED_INT,4,-99999999999)\n"},
        {"REG_REFUSED_INT abc def", "config_value_not_changed(REG_REFUSED_INT,4,abc)\n"},
        {"REG_REFUSED_INT \t+x\t", "config_value_not_changed(REG_REFUSED_INT,4,+x)\n"},
        {"REG_REFUSED_INT 0x10", "config_value_not_changed(REG_REFUSED_INT,4,#10)\n"},
        {"REG_REFUSED_INT 0x10abcdef and more", "config_value_not_changed(REG_REFUSED_INT,4,#10abcdef)\n"},
        {"REG_REFUSED_INT x0x0xRESETT", "config_value_not_changed(REG_REFUSED_INT,4,x##RESETT)\n"},
        {"REG_REFUSED_FLOAT nan", "config_value_not_changed(REG_REFUSED_FLOAT,10,nan)\n"},
        {"REG_REFUSED_FLOAT inf", "config_value_not_changed(REG_REFUSED_FLOAT,10,inf)\n"},
        {"REG_REFUSED_FLOAT -Infinity", "config_value_not_changed(REG_REFUSED_FLOAT,10,-Infinity)\n"},
        {"REG_REFUSED_FLOAT 1e39", "config_value_not_changed(REG_REFUSED_FLOAT,10,1e39)\n"},
        {"REG_REFUSED_FLOAT 0x1p3", "config_value_not_changed(REG_REFUSED_FLOAT,10,#1p3)\n"},
        {"REG_REFUSED_TEXT \"0xff0000 red\"", "config_value_not_changed(REG_REFUSED_TEXT,old,\"#ff0000 red\")\n"},
    };
    for (Case const &c : cases)
    {
        ClearOut();
        Line(c.line);
        EXPECT_EQ(Out(), c.report) << c.line;
        // the console shows the line as it is: nothing in it is a colour code
        EXPECT_EQ(std::string(tColoredString::RemoveColors(Out().c_str()).c_str()), Out()) << c.line;
        // No row may change any of the three variables, so they are checked against their starting
        // values each time and the rows can stand in any order.
        EXPECT_EQ(whole, 4) << c.line;
        EXPECT_EQ(number, 10) << c.line;
        EXPECT_EQ(std::string(text.c_str()), "old") << c.line;
    }
}

TEST_F(Registry, MissingValueShowsTheCurrentOneAndEqualValueIsSilent)
{
    int value = 10;
    tConfItem<int> item("REG_INFO", value);

    // A bare name is a question and not an error: it prints the current value and, as checked
    // below, leaves the changed mark alone.
    Line("REG_INFO");
    Line("REG_INFO   ");
    // a line break of another system's line end is no value either
    Line("REG_INFO \t\r");
    EXPECT_EQ(Out(), "config_message_info(REG_INFO,10)\nconfig_message_info(REG_INFO,10)\n"
                     "config_message_info(REG_INFO,10)\n");
    EXPECT_FALSE(item.HasChanged());

    // a change flag set by an earlier change survives a read that changes nothing
    ClearOut();
    item.SetChanged(true);
    Line("REG_INFO 10");
    EXPECT_EQ(Out(), "");
    EXPECT_TRUE(item.HasChanged());
}

TEST_F(Registry, ChangesAreReportedOnlyWithPrintChange)
{
    int value = 10;
    tConfItem<int> item("REG_CHANGE", value);

    Line("REG_CHANGE 12");
    EXPECT_EQ(Out(), "config_value_changed(REG_CHANGE,10,12)\n");
    EXPECT_TRUE(item.HasChanged());

    ClearOut();
    // The switch silences the report and not the setting: the value must still go to 13.
    tConfItemBase::printChange = false;
    Line("REG_CHANGE 13");
    EXPECT_EQ(value, 13);
    EXPECT_EQ(Out(), "");
}

TEST_F(Registry, ValidatorRefusesValues)
{
    int value = 10;
    // The validator sees the value already converted to int, and returning false refuses it. The
    // item then keeps its old value and its changed mark stays unset.
    tConfItem<int> item("REG_POSITIVE", value, [](int const &v) { return v > 0; });

    Line("REG_POSITIVE -1");
    EXPECT_EQ(value, 10);
    EXPECT_EQ(Out(), "config_value_not_changed(REG_POSITIVE,10,-1)\n");
    EXPECT_FALSE(item.HasChanged());

    // An accepted value after the refusal shows that the item is still usable.
    Line("REG_POSITIVE 3");
    EXPECT_EQ(value, 3);
}

TEST_F(Registry, ARangeRefusesValuesOutsideItAndNumbersThatAreNone)
{
    float speed = 10;
    int count = 10;
    tSettingItem<float> speedItem("REG_SPEED", speed);
    // 7 lies inside the range 1 to 1000 set below, so only this validator can refuse it.
    tConfItem<int> countItem("REG_COUNT", count, [](int const &v) { return v != 7; });
    // Both bounds belong to the range: the rows accept 0 and 1e6 for the speed, 1 and 1000 for the
    // count.
    tConfItemRange<float> const speedRange(speedItem, 0, 1e6f);
    tConfItemRange<int> const countRange(countItem, 1, 1000);

    struct Case
    {
        char const *line;
        float speed;
        int count;
        char const *refused; // the value in the console line, or none
    };
    // The rows build on each other. A refused row repeats the last accepted value, so the speed
    // stays 1e6 through four refusals until "REG_SPEED 20" sets it; inserting or moving a row
    // means adjusting those after it. 3.4e38 still fits a float, so it is the range that refuses
    // it, and 1000000.5 is exactly representable, so it does not round down onto the bound.
    Case const cases[] = {
        {"REG_SPEED 0", 0, 10, nullptr},
        {"REG_SPEED 1e6", 1e6f, 10, nullptr},
        // a refused value is shown as typed, never as the float it reads as
        {"REG_SPEED 3.4e38", 1e6f, 10, "3.4e38"},
        {"REG_SPEED 1000001", 1e6f, 10, "1000001"},
        {"REG_SPEED 1000000.5 and more", 1e6f, 10, "1000000.5"},
        {"REG_SPEED -0.5", 1e6f, 10, "-0.5"},
        {"REG_SPEED 20", 20, 10, nullptr},
        {"REG_COUNT 1", 20, 1, nullptr},
        {"REG_COUNT 1000", 20, 1000, nullptr},
        {"REG_COUNT 0", 20, 1000, "0"},
        {"REG_COUNT -5", 20, 1000, "-5"},
        {"REG_COUNT 1001", 20, 1000, "1001"},
        {"REG_COUNT +01001\t", 20, 1000, "+01001"},
        // the validator still has its say inside the range
        {"REG_COUNT 7", 20, 1000, "7"},
    };
    for (Case const &c : cases)
    {
        ClearOut();
        Line(c.line);
        EXPECT_EQ(speed, c.speed) << c.line;
        EXPECT_EQ(count, c.count) << c.line;
        if (c.refused)
        {
            // The comma before and the bracket after tie the match to the last argument of the
            // report, so the refused "0" cannot be found inside a number such as 1000.
            EXPECT_NE(Out().find(std::string(",") + c.refused + ")\n"), std::string::npos) << c.line << ": " << Out();
        }
        EXPECT_EQ(Out().find("config_value_not_changed") != std::string::npos, c.refused != nullptr)
            << c.line << ": " << Out();
    }
}

TEST_F(Registry, AReadValueLeavesTheNextLineOfTheStream)
{
    int a = 1;
    int b = 2;
    // The validator refuses 500 but accepts 5, so with the unreadable x the three passes take
    // three different ways through the item.
    tConfItem<int> first("REG_NEXT_A", a, [](int const &v) { return v < 100; });
    tConfItem<int> second("REG_NEXT_B", b);
    // accepted, refused and unreadable alike: the next line is the next item's
    for (char const *value : {"5", "500", "x"})
    {
        // Both lines carry the same value, followed on the first by a word that must be dropped.
        // If the first item left " rest" in the stream, the second LoadLine would read that in
        // place of REG_NEXT_B.
        std::istringstream s(std::string("REG_NEXT_A ") + value + " rest\nREG_NEXT_B " + value + "\n");
        tConfItemBase::LoadLine(s);
        tConfItemBase::LoadLine(s);
        // The second item has no validator, so it takes 5 and then 500. It cannot read x either,
        // so in the last pass it still holds the 500 from the pass before.
        EXPECT_EQ(b, value[0] == 'x' ? 500 : std::atoi(value)) << value;
    }
    // Of the three passes only the first was accepted for this item, so the 5 survives both
    // refusals.
    EXPECT_EQ(a, 5);
}

// The help text of a setting with a range shows its bounds through the
// template parameters, each in a form that typed reads as exactly that bound.
TEST_F(Registry, TheHelpTextShowsTheRangeInForce)
{
    struct FloatCase
    {
        float lowest, highest;
        char const *help;
    };
    // Six digits, as values are written elsewhere, are not enough here: 1.0f / 3 would become
    // 0.333333, which reads as a different float, so the bound has to appear as 0.33333334. Where
    // a short form already reads back exactly it is expected, as with 0.05 and 0.001.
    FloatCase const floats[] = {
        {0, 1e6f, "reg_range_help(0,1000000)\n"},
        {-40, 10, "reg_range_help(-40,10)\n"},
        {0.001f, 1000, "reg_range_help(0.001,1000)\n"},
        {0.05f, 0.25f, "reg_range_help(0.05,0.25)\n"},
        {1.0f / 3, 262140, "reg_range_help(0.33333334,262140)\n"},
        {std::numeric_limits<float>::min(), 1e20f, "reg_range_help(1.1754944e-38,1e+20)\n"},
    };
    for (FloatCase const &c : floats)
    {
        float value = 1;
        tSettingItem<float> item("REG_RANGE", value);
        EXPECT_FALSE(item.HasRange());
        // asked before the range is set, the text follows it afterwards
        item.GetHelp();
        item.SetRange(c.lowest, c.highest);
        EXPECT_TRUE(item.HasRange());
        std::string const help = static_cast<char const *>(item.GetHelp());
        EXPECT_EQ(help, c.help);
        // each bound shown reads back as itself
        std::string const shown = help.substr(help.find('(') + 1, help.find(')') - help.find('(') - 1);
        // The text between the brackets is split at its comma: "reg_range_help(0,1000000)" leaves
        // "0,1000000", which gives "0" and "1000000". This relies on neither bound containing a
        // comma.
        std::string const low = shown.substr(0, shown.find(','));
        std::string const high = shown.substr(shown.find(',') + 1);
        // Exact comparison of floats is intended, because a bound that reads back one step off
        // would itself be refused or let a wrong value in.
        EXPECT_EQ(std::strtof(low.c_str(), nullptr), c.lowest) << low;
        EXPECT_EQ(std::strtof(high.c_str(), nullptr), c.highest) << high;
    }

    int count = 5;
    // The name is free again, because the item of each pass through the loop was destroyed at the
    // end of that pass.
    tConfItem<int> countItem("REG_RANGE", count);
    countItem.SetRange(1, std::numeric_limits<int>::max());
    EXPECT_EQ(std::string(countItem.GetHelp()), "reg_range_help(1,2147483647)\n");
}

TEST_F(Registry, AGuardMarksTheItemsItNamesAndTheConsoleStillChangesThem)
{
    int port = 4534;
    tString file;
    int rule = 10;
    tConfItem<int> portItem("REG_PORT", port);
    tConfItemLine fileItem("REG_FILE", file);
    tSettingItem<int> ruleItem("REG_RULE", rule);
    tConfItemFunc command("REG_RUN", [](std::istream &) {});
    EXPECT_FALSE(portItem.IsGuarded());

    // The guard takes pointers to items of different kinds in one list. ruleItem is left out on
    // purpose, so the checks also show that items it does not name stay unmarked.
    tConfItemGuard const guard{&portItem, &fileItem, &command};
    EXPECT_TRUE(portItem.IsGuarded());
    EXPECT_TRUE(fileItem.IsGuarded());
    EXPECT_TRUE(command.IsGuarded());
    EXPECT_FALSE(ruleItem.IsGuarded());

    // the mark keeps maps away; the operator's lines still work
    Line("REG_PORT 4540");
    Line("REG_FILE log/other.txt");
    EXPECT_EQ(port, 4540);
    EXPECT_EQ(S(file), "log/other.txt");
}

// A setting that may not change now and counts its change notifications.
class GuardedItem : public tConfItem<int>
{
public:
    // tConfItemBase is a virtual base, so the most derived class has to construct it. The
    // initialiser for it inside tConfItem is skipped when a GuardedItem is built, and the name
    // must therefore be handed over here as well.
    GuardedItem(char const *name, int &v) : tConfItemBase(name), tConfItem<int>(name, v) {}
    // While this returns false, a line for the item must leave the value alone and print the
    // protection message.
    bool Writable() override { return writable; }
    // Counts the calls, so that a test can tell "not called" and "called once" from "called for
    // every line".
    void WasChanged() override { ++notified; }
    bool writable = true;
    int notified = 0;
};

TEST_F(Registry, WritableAndWasChangedHooks)
{
    int value = 1;
    GuardedItem item("REG_GUARDED", value);

    item.writable = false;
    Line("REG_GUARDED 2");
    EXPECT_EQ(value, 1);
    EXPECT_EQ(item.notified, 0);
    EXPECT_EQ(Out(), "nconfig_error_protected(REG_GUARDED)\n");

    item.writable = true;
    Line("REG_GUARDED 2");
    // The second identical line changes nothing, so the hook must not run again and the count
    // stays at 1.
    Line("REG_GUARDED 2");
    EXPECT_EQ(value, 2);
    EXPECT_EQ(item.notified, 1);
}

// Lines run on trial change nothing that outlives the trial: each value,
// changed mark and set level is back at its end, no change is reported
// meanwhile, and a command is not run at all. Trials nest.
TEST_F(Registry, ATrialPutsBackWhatItsLinesChangedAndReportsNoChange)
{
    int value = 1;
    GuardedItem item("REG_TRIED", value);
    tString text("before");
    tConfItemLine line("REG_TRIED_TEXT", text);
    int calls = 0;
    // A lambda without captures cannot use the local counter, but it can use a static. The pointer
    // is set anew on each run of the test, since the counter it refers to lives only that long.
    static int *commandCalls;
    commandCalls = &calls;
    tConfItemFunc command("REG_TRIED_COMMAND", [](std::istream &) { ++*commandCalls; });
    // The two items start with opposite changed marks. Restoring must bring back the mark each
    // had: a trial that simply cleared the marks would pass for the first item and fail for the
    // second.
    item.SetChanged(false);
    line.SetChanged(true);
    tAccessLevel const levelBefore = item.GetSetLevel();
    // The trial sets the level to tAccessLevel_Default. If the item had that level already, the
    // check at the end could not tell a restored level from one left behind, so the test stops
    // here.
    ASSERT_NE(levelBefore, tAccessLevel_Default);
    {
        tConfItemTrial const trial;
        EXPECT_TRUE(tConfItemTrial::Active());
        {
            // The access level applies to lines run inside this block, and the item remembers it
            // as its set level. It ends before the inner trial begins, so the later lines run at
            // the level that was in force before.
            tCurrentAccessLevel const map(tAccessLevel_Default, true);
            Line("REG_TRIED 2");
        }
        // what the trial's lines read is in force while it lives
        EXPECT_EQ(value, 2);
        EXPECT_EQ(item.GetSetLevel(), tAccessLevel_Default);
        {
            // Traced through, the value goes from 1 to 2 in the outer trial, to 3 in the inner
            // one, back to 2 when that ends, to 4, and back to 1 when the outer one ends. Each
            // trial restores what it found, not the value from before all trials.
            tConfItemTrial const inner;
            Line("REG_TRIED 3");
            Line("REG_TRIED_TEXT after");
            EXPECT_EQ(value, 3);
        }
        EXPECT_EQ(value, 2) << "the inner trial's values go back to the outer's";
        EXPECT_EQ(S(text), "before");
        Line("REG_TRIED 4");
        // The command is skipped without a message: the output compared below has no line for it.
        Line("REG_TRIED_COMMAND");
        EXPECT_EQ(calls, 0);
        // what the lines print is printed: whoever tries them keeps it back
        EXPECT_EQ(Out(), "config_value_changed(REG_TRIED,1,2)\nconfig_value_changed(REG_TRIED,2,3)\n"
                         "config_value_changed(REG_TRIED_TEXT,before0xffffff,after0xffffff)\n"
                         "config_value_changed(REG_TRIED,2,4)\n");
    }
    EXPECT_FALSE(tConfItemTrial::Active());
    EXPECT_EQ(value, 1);
    EXPECT_EQ(S(text), "before");
    // Neither the lines on trial nor the putting back may call WasChanged, so the count is still 0
    // after three changes and their undoing.
    EXPECT_EQ(item.notified, 0);
    EXPECT_FALSE(item.HasChanged());
    EXPECT_TRUE(line.HasChanged());
    EXPECT_EQ(item.GetSetLevel(), levelBefore);

    // outside a trial the same lines change and report as ever
    Line("REG_TRIED 2");
    Line("REG_TRIED_COMMAND");
    EXPECT_EQ(value, 2);
    // The first line after the trial is a real change from 1 to 2 and notifies once; had the trial
    // left its value in place, the counts would not come out like this.
    EXPECT_EQ(item.notified, 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(Registry, SettingItemsAreNotSavedButMayBeShown)
{
    int a = 0;
    tSettingItem<int> setting("REG_SETTING", a);
    tConfItem<int> conf("REG_CONF", a);
    tConfItemFunc command("REG_COMMAND", [](std::istream &) {});

    // Save and CanSave are separate questions. The items for which Save is false here, the
    // tSettingItem and the command, are the kinds that the SaveAll test further down expects to be
    // missing from the file.
    EXPECT_FALSE(setting.Save());
    EXPECT_TRUE(setting.CanSave());
    EXPECT_TRUE(conf.Save());
    EXPECT_FALSE(command.Save());
    EXPECT_TRUE(command.CanSave());
}

// --------------------------------------------------------------------------
// line settings and continuation lines

TEST_F(Registry, LineSettingTakesTheRestOfTheLine)
{
    tString text("old");
    tConfItemLine item("REG_LINE", text);

    // Both blanks after the name are dropped, while the two inside the text are kept.
    Line("REG_LINE  two words  here");
    EXPECT_EQ(S(text), "two words  here");
    // The closing 0xffffff belongs to the report; the stored text checked above does not contain
    // it.
    EXPECT_EQ(Out(), "config_value_changed(REG_LINE,old0xffffff,two words  here0xffffff)\n");

    // For a line setting the empty rest of the line is a value, so the bare name empties it, where
    // a word or number setting would show its current value.
    Line("REG_LINE");
    EXPECT_EQ(S(text), "");
}

// The reports quote a value as typed, every "0x" in it "#", so that a path,
// URL or host shows as set rather than losing a colour code's worth of
// characters; an item that carries colours (a server name, a message) keeps
// them. A refused value is shown as typed either way; a line setting's
// values end in the default colour either way.
TEST_F(Registry, ReportsQuoteValuesAsTypedUnlessTheItemCarriesColors)
{
    struct Case
    {
        char const *what;
        bool line;   // the rest of the line, or one word
        bool colors; // marked as carrying colours
        char const *changed;
        char const *info;    // "" for a line setting, which the name alone empties
        char const *refused; // "" for a line setting, which takes any text
    };
    Case const cases[] = {
        {"word", false, false, "config_value_changed(REG_SHOWN,#00ff00old,#ff0000a/b)\n",
         "config_message_info(REG_SHOWN,#ff0000a/b)\n",
         "config_value_not_changed(REG_SHOWN,#ff0000a/b,#123456much/too/long)\n"},
        {"word with colours", false, true, "config_value_changed(REG_SHOWN,0x00ff00old,0xff0000a/b)\n",
         "config_message_info(REG_SHOWN,0xff0000a/b)\n",
         "config_value_not_changed(REG_SHOWN,0xff0000a/b,#123456much/too/long)\n"},
        {"line", true, false, "config_value_changed(REG_SHOWN,#00ff00old0xffffff,#ff0000a/b0xffffff)\n", "", ""},
        {"line with colours", true, true,
         "config_value_changed(REG_SHOWN,0x00ff00old0xffffff,0xff0000a/b0xffffff)\n", "", ""},
    };
    for (Case const &c : cases)
    {
        // The text and the item are made anew for every row, so each starts from the same coloured
        // value and without the mark, and the shared name is free again.
        tString text("0x00ff00old");
        std::unique_ptr<tConfItemBase> item;
        if (c.line)
            item.reset(new tConfItemLine("REG_SHOWN", text));
        else
            item.reset(new tSettingItem<tString>("REG_SHOWN", text, [](tString const &v) { return v.Len() < 16; }));
        EXPECT_FALSE(item->CarriesColors()) << c.what;
        if (c.colors)
        {
            // The marking object is gone at the closing brace, yet the check after it expects the
            // item to be marked still. The mark therefore belongs to the item and does not end
            // with the object that set it.
            tConfItemColors const marked{item.get()};
        }
        EXPECT_EQ(item->CarriesColors(), c.colors) << c.what;

        ClearOut();
        Line("REG_SHOWN 0xff0000a/b");
        EXPECT_EQ(Out(), c.changed) << c.what;
        EXPECT_EQ(S(text), "0xff0000a/b") << c.what;
        if (c.line)
            continue;
        ClearOut();
        Line("REG_SHOWN");
        EXPECT_EQ(Out(), c.info) << c.what;
        ClearOut();
        Line("REG_SHOWN 0x123456much/too/long");
        // The value is shown with "#" in all the word rows, even where the item carries colours,
        // because a refused value is typed text and not the item's own.
        EXPECT_EQ(Out(), c.refused) << c.what;
        EXPECT_EQ(S(text), "0xff0000a/b") << c.what;
    }
}

TEST_F(Registry, TrailingBackslashJoinsLinesAndADoubledOneIsLiteral)
{
    tString text;
    int counter = 0;
    tConfItemLine item("REG_JOIN", text);
    tConfItem<int> next("REG_JOIN_NEXT", counter);

    // Joining removes the backslash, the line break and the blanks that begin the next line, which
    // is why the result is "abcdef" without a gap.
    Lines("REG_JOIN abc\\\n  def\n");
    EXPECT_EQ(S(text), "abcdef");

    // The doubled backslash stands for one in the text and does not join the lines, so
    // REG_JOIN_NEXT must run as a setting of its own.
    Lines("REG_JOIN abc\\\\\nREG_JOIN_NEXT 4\n");
    EXPECT_EQ(S(text), "abc\\");
    EXPECT_EQ(counter, 4);
}

TEST_F(Registry, SavedTextsReadBackAsOneLine)
{
    // A saved line must never turn into two: the second would run as a
    // command of its own the next time the file is read.
    int injected = 0;
    tConfItemFunc command("REG_INJECTED", [](std::istream &) {});
    tConfItem<int> probe("REG_INJECTED_PROBE", injected);

    struct Case
    {
        char const *kind;
        char const *value;
    };
    Case const cases[] = {
        {"line", "ends in a backslash\\"},
        {"line", "first\nREG_INJECTED_PROBE 5"},
        {"line", "carriage\rREG_INJECTED_PROBE 6"},
        // what the escaped line reader would otherwise change
        {"line", " leading blank"},
        {"line", "\tleading tab"},
        {"line", "C:\\new\\\\dir\\games"},
        {"line", "say \\\"hi\\' \\ there"},
        {"line", "two at the end\\\\"},
        {"line", "before a break\\\nREG_INJECTED_PROBE 8"},
        {"string", "token\\"},
        {"string", "a\nREG_INJECTED_PROBE 7"},
    };
    for (Case const &c : cases)
    {
        tString value(c.value), readBack;
        std::unique_ptr<tConfItemBase> item;
        if (std::string(c.kind) == "line")
            item.reset(new tConfItemLine("REG_ROUND_TRIP", value));
        else
            item.reset(new tConfItem<tString>("REG_ROUND_TRIP", value));

        // Imitates two neighbouring lines of a saved file: the item under test, then a known
        // setting that shows whether reading goes on properly after it.
        std::ostringstream saved;
        saved << "REG_ROUND_TRIP ";
        item->WriteVal(saved);
        saved << "\nREG_INJECTED_PROBE 1\n";
        std::string file = saved.str();
        // One break ends the saved value and one ends the probe line. A third would mean that a
        // break inside the value was written as it is, which would split the line when read.
        EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2) << file;

        // Emptied first, so that the comparison below can only succeed if the line was really read
        // back.
        value = "";
        Lines(file);
        // A carriage return is not kept as such: it comes back as a newline, so the expected text
        // is adjusted before comparing.
        std::string expected = c.value;
        for (char &ch : expected)
            if (ch == '\r')
                ch = '\n';
        EXPECT_EQ(S(value), expected) << saved.str();
        // The final line of the file sets the probe to 1. It would be swallowed if the saved value
        // ended in a single backslash, because the reader would join the two lines. A value that
        // broke into two lines is caught by the count of breaks above, not here.
        EXPECT_EQ(injected, 1) << saved.str();
        injected = 0;
    }
}

TEST_F(Registry, SavedStringsReadBackWhole)
{
    // A text setting whose value is not one plain word is saved in quotes,
    // so the next start reads back all of it; one plain word stays bare.
    struct Case
    {
        char const *value;
        char const *written;
    };
    // A blank, a tab, a quote of either kind, a backslash, a break or an empty text brings on the
    // quotes; colons, slashes and dots do not. Inside them a double quote and a backslash get a
    // backslash in front, an apostrophe does not. The doubling is what keeps the backslash and n
    // of new\name apart from the escape written for a real break.
    Case const cases[] = {
        {"word", "word"},
        {"C:games/x.cfg", "C:games/x.cfg"},
        {"two words", "\"two words\""},
        {"  padded\t", "\"  padded\t\""},
        {"", "\"\""},
        {"\"quoted\" start", "\"\\\"quoted\\\" start\""},
        {"'apostrophe", "\"'apostrophe\""},
        {"it's \"so\"", "\"it's \\\"so\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"new\\name", "\"new\\\\name\""},
        {"ends in \\", "\"ends in \\\\\""},
        {"\\\\", "\"\\\\\\\\\""},
        {"break\nhere", "\"break\\nhere\""},
    };
    int probe = 0;
    tConfItem<int> next("REG_QUOTED_NEXT", probe);
    for (Case const &c : cases)
    {
        tString value(c.value);
        tConfItem<tString> item("REG_QUOTED", value);
        std::ostringstream saved;
        // SaveAll writes whatever else is registered too, so the test looks for its own line in
        // the result and does not compare the file.
        tConfItemBase::SaveAll(saved);
        std::string file = saved.str();
        // Names are right-aligned in a field of 28 characters. REG_QUOTED has 10, so 18 blanks
        // come before it.
        std::string const line = std::string(28 - 10, ' ') + "REG_QUOTED " + c.written + "\n";
        EXPECT_NE(file.find(line), std::string::npos) << c.value << "\n" << file;

        // read back over a different value, with the next saved line intact
        value = "other";
        probe = 0;
        // Only this line is read back and not the whole saved file, which would also set the other
        // items in it. The line after it must still run, so a quoted value has to end exactly at
        // its closing quote.
        Lines(line + "REG_QUOTED_NEXT 3\n");
        EXPECT_EQ(S(value), c.value) << line;
        EXPECT_EQ(probe, 3) << line;
    }
}

TEST_F(Registry, ChangeReportsShowStringsWithoutQuotes)
{
    tString value("a b");
    tConfItem<tString> item("REG_SHOWN", value);
    // The typed quotes only delimit the value and are not part of it. Neither "a b" nor "c d" gets
    // quotes in the report, though both would be quoted in a saved file.
    Line("REG_SHOWN \"c d\"");
    EXPECT_EQ(Out(), "config_value_changed(REG_SHOWN,a b,c d)\n");
}

// --------------------------------------------------------------------------
// commands, aborts and levels

TEST_F(Registry, CommandReadsOnlyItsOwnLine)
{
    // Static because the lambda below captures nothing; cleared at once because a static keeps its
    // contents if the test is run again in the same process.
    static std::vector<std::string> seen;
    seen.clear();
    // The command gets a stream that starts right after its name, so the rest keeps the leading
    // blank, and that ends with its line. The failing second getline proves that a command cannot
    // read on into the lines that follow.
    tConfItemFunc command("REG_ECHO", [](std::istream &s) {
        std::string rest;
        std::getline(s, rest);
        seen.push_back(rest);
        std::string more;
        EXPECT_FALSE(std::getline(s, more));
    });

    Lines("REG_ECHO one\nREG_ECHO two three\n");
    EXPECT_EQ(seen, (std::vector<std::string>{" one", " two three"}));
}

TEST_F(Registry, AbortStopsTheStreamAndTheLevelIsRestored)
{
    int value = 0;
    tConfItem<int> item("REG_ABORT_TARGET", value);
    // A command aborts loading by throwing tAbortLoading; the loader has to catch it, print the
    // description and skip the rest of the stream without letting the exception out.
    tConfItemFunc abortCommand("REG_ABORT", [](std::istream &) { throw tAbortLoading("REG_ABORT"); });

    Lines("REG_ABORT_TARGET 1\nREG_ABORT\nREG_ABORT_TARGET 2\n");
    EXPECT_EQ(value, 1);
    EXPECT_NE(Out().find("abort_loading_description(REG_ABORT)\n"), std::string::npos) << Out();
    // The level must be back to 0 even though the lines were left by an exception and not by
    // reaching the end.
    EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 0);

    // the caller's stream is left where it is: the next call goes on
    std::istringstream s("REG_ABORT\nREG_ABORT_TARGET 3\n");
    tConfItemBase::LoadAll(s, false);
    // The value is still the 1 set before the first abort: this stream aborts on its first line,
    // so the 3 behind it is not reached.
    EXPECT_EQ(value, 1);
}

TEST_F(Registry, EatWhitespaceStopsAtNewlineAndOtherCharacters)
{
    struct Case
    {
        char const *input;
        int stop;
        char const *rest;
    };
    Case const cases[] = {
        {"  \t x", 'x', "x"},
        {"  \nx", '\n', "\nx"},
        {"y", 'y', "y"},
    };
    for (Case const &c : cases)
    {
        std::istringstream s(c.input);
        // The return value is the character that ended the blanks, which stays in the stream, as
        // the rest compared below shows. A newline counts as an end and not as a blank, so
        // skipping blanks cannot run into the next line.
        EXPECT_EQ(tConfItemBase::EatWhitespace(s), c.stop) << c.input;
        // Stream buffer iterators copy characters as they are; formatted reading would skip the
        // newline this test wants to see.
        std::string rest((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.rest);
    }
    // With nothing but blanks the reading runs into the end of the stream, so the test looks at
    // the stream's state and not at the returned character.
    std::istringstream empty("   ");
    tConfItemBase::EatWhitespace(empty);
    EXPECT_FALSE(empty.good());
}

// --------------------------------------------------------------------------
// registry

TEST_F(Registry, SecondItemOfTheSameNameReplacesTheFirst)
{
    int a = 1, b = 2;
    // Held by pointers so that the test can destroy the first item while the second still exists,
    // the reverse of the usual order for locals.
    std::unique_ptr<tConfItem<int>> first(new tConfItem<int>("REG_TWICE", a));
    // Only the construction of the second item is captured, since that is the moment the clash is
    // noticed and reported on stderr.
    testing::internal::CaptureStderr();
    std::unique_ptr<tConfItem<int>> second(new tConfItem<int>("REG_TWICE", b));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Internal Error: "), std::string::npos);
    EXPECT_NE(err.find("Two tConfItems with the same name REG_TWICE!"), std::string::npos);

    EXPECT_EQ(tConfItemBase::FindConfigItem("REG_TWICE"), second.get());
    // the first one leaving must not take the second one's entry with it
    first.reset();
    EXPECT_EQ(tConfItemBase::FindConfigItem("REG_TWICE"), second.get());
    Line("REG_TWICE 5");
    EXPECT_EQ(b, 5);
    // When the second item goes, the name is free: the lookup finds nothing.
    second.reset();
    EXPECT_EQ(tConfItemBase::FindConfigItem("REG_TWICE"), nullptr);
}

TEST_F(Registry, DefaultHelpIsTheLowerCasedNameEntry)
{
    int a = 0;
    tConfItem<int> item("REG_HELP_NAME", a);
    // The help refers to a text entry named after the item, in lower case with "_help" added. This
    // name has no such entry, so the identifier itself is shown.
    EXPECT_EQ(std::string(static_cast<char const *>(item.GetHelp())), "reg_help_name_help");
}

// --------------------------------------------------------------------------
// documentation dump and saved settings

TEST_F(Registry, DocumentationPadsNamesAndSkipsUndocumented)
{
    int a = 0;
    tConfItem<int> shortName("REG_DOC", tOutput(tString("short one")), a);
    tConfItem<int> longName("REG_DOC_ABCDEFGHIJKLMNOPQRSTUVWXYZ", tOutput(tString("long one")), a);
    // The literal help "UNDOCUMENTED" is a marker that keeps an item out of the dump altogether.
    tConfItem<int> hidden("REG_DOC_HIDDEN", tOutput(tString("UNDOCUMENTED")), a);

    std::ostringstream doc;
    tConfItemBase::DocAll(doc);
    std::string text = doc.str();
    // The help starts after a field of 29 characters: REG_DOC has 7 and gets 22 blanks. The long
    // name has 34, overflows the field and is followed by a single blank. The newline searched for
    // in front makes sure that the name begins its line.
    EXPECT_NE(text.find("\nREG_DOC" + std::string(29 - 7, ' ') + "short one\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nREG_DOC_ABCDEFGHIJKLMNOPQRSTUVWXYZ long one\n"), std::string::npos);
    EXPECT_EQ(text.find("REG_DOC_HIDDEN"), std::string::npos);
}

TEST_F(Registry, UndocumentedNamesAreTheListedItemsWhoseHelpShowsAnIdentifier)
{
    int a = 0;
    // Half of this help is readable, but the entry added next does not exist, so its identifier
    // shows through. One such part is enough for the item to be listed.
    tOutput literalThenMissing(tString("literal "));
    literalThenMissing.AddLocale("reg_undoc_no_such_entry");
    // a test language entry with a text
    tConfItem<int> known("REG_UNDOC_KNOWN_ENTRY", tOutput("$casacl_usage"), a);
    tConfItem<int> literal("REG_UNDOC_LITERAL", tOutput(tString("a literal help")), a);
    tConfItem<int> hidden("REG_UNDOC_HIDDEN", tOutput(tString("UNDOCUMENTED")), a);
    tConfItem<int> mixed("REG_UNDOC_MIXED", literalThenMissing, a);
    tConfItem<int> byName("REG_UNDOC_BY_NAME", a);
    tConfItemFunc command("REG_UNDOC_COMMAND", [](std::istream &) {});

    // Other items may be registered as well, so only names that begin with this test's prefix are
    // collected; rfind with position 0 looks at the start of the name alone.
    std::vector<std::string> found;
    for (tString const &name : tConfItemBase::UndocumentedNames())
        if (S(name).rfind("REG_UNDOC_", 0) == 0)
            found.push_back(S(name));
    // The names come out sorted: the items were made in the order mixed, by name, command. The
    // item with a literal help and the one marked UNDOCUMENTED are not in the list.
    EXPECT_EQ(found, (std::vector<std::string>{"REG_UNDOC_BY_NAME", "REG_UNDOC_COMMAND", "REG_UNDOC_MIXED"}));
}

TEST_F(Registry, SaveAllWritesSavedItemsRightAlignedInByteOrder)
{
    // The names test the order by byte: after the common REGS, "1" (49) comes before "B" (66),
    // which comes before "_" (95). An order that ignored punctuation or put digits last would give
    // another sequence.
    int a = 5, b = 6, c = 7, d = 8;
    tString s("two words");
    tConfItem<int> underscore("REGS_B", a);
    tConfItem<int> capital("REGSB", b);
    tConfItem<int> digit("REGS1", c);
    tConfItem<int> longName("REGS_A_NAME_LONGER_THAN_THE_FIELD", d);
    tConfItem<tString> text("REGS_TEXT", s);
    tSettingItem<int> notSaved("REGS_SETTING", a);
    tConfItemFunc command("REGS_COMMAND", [](std::istream &) {});

    std::ostringstream out;
    tConfItemBase::SaveAll(out);
    // Other items are filtered out by looking at the first word after the padding. Empty or blank
    // lines have to be sorted out first, because compare throws if its start position is beyond
    // the end of the string.
    std::istringstream lines(out.str());
    std::string line, mine;
    while (std::getline(lines, line))
        if (line.find_first_not_of(' ') != std::string::npos && line.compare(line.find_first_not_of(' '), 4, "REGS") == 0)
            mine += line + "\n";
    // Pads a name on the left to 28 characters: REGS1 has 5 and gets 23 blanks. The size is tested
    // first because the subtraction is unsigned and would wrap to a huge count for a name longer
    // than the field.
    auto field = [](std::string const &name) { return std::string(name.size() < 28 ? 28 - name.size() : 0, ' ') + name; };
    // Comparing all the collected lines at once checks order, padding and quoting, and also that
    // REGS_SETTING and REGS_COMMAND are missing.
    EXPECT_EQ(mine, field("REGS1") + " 7\n" + field("REGSB") + " 6\n" + "REGS_A_NAME_LONGER_THAN_THE_FIELD 8\n" +
                        field("REGS_B") + " 5\n" + field("REGS_TEXT") + " \"two words\"\n");
    EXPECT_EQ(field("REGS_B").size(), 28u);
}

// --------------------------------------------------------------------------
// recording and playback of configuration lines

TEST_F(Registry, RecordedLinesLeaveSecretsOut)
{
    TempDir dir;
    std::string file = dir / "config.vxrec";
    int value = 0;
    tConfItem<int> item("REG_RECORDED", value);
    tConfItemFunc chat("INSTANT_CHAT_STRING_REGTEST", [](std::istream &) {});
    {
        // Whatever starting the recording prints to stdout is caught and dropped, so that it does
        // not end up among the test's own output.
        testing::internal::CaptureStdout();
        tFileRecording recording(file.c_str());
        testing::internal::GetCapturedStdout();
        // Every password stands in the lines as "secret" with its own digit, so the one search for
        // "secret" below covers them all, and the printed recording shows which one got through.
        Lines("REG_RECORDED 3\n"
              "PASSWORD_REGTEST secret1\n"
              "  admin_pass secret2\n"
              "LAST_Password secret3\n"
              "local_user_regtest bob secret4\n"
              "# a comment\n"
              "INSTANT_CHAT_STRING_REGTEST hello /login bob secret5\n"
              // names are case-insensitive: this line runs the same item
              "instant_chat_string_regtest hi /LOGIN bob secret6\n"
              // a quoted word runs the same item too
              "\"admin_pass\" secret7\n"
              "'Password_regtest' secret8\n"
              "\"Instant_Chat_String_Regtest\" yo /login bob secret9\n"
              "FULLSCREEN 1\n",
              true);
        // without record nothing is archived
        Lines("REG_RECORDED 4\n", false);
    }
    // Read only after the block above has ended and the recording object with it.
    std::string recorded = dir.Read("config.vxrec");
    EXPECT_NE(recorded.find("CONFIG LREG_RECORDED 3\n"), std::string::npos) << recorded;
    // The chat line is recorded, but everything after /login is replaced by NONE. The next check
    // shows that /LOGIN is matched in any case and written in lower case, while the command word
    // stays as typed.
    EXPECT_NE(recorded.find("CONFIG LINSTANT_CHAT_STRING_REGTEST hello /login NONE\n"), std::string::npos)
        << recorded;
    EXPECT_NE(recorded.find("CONFIG Linstant_chat_string_regtest hi /login NONE\n"), std::string::npos)
        << recorded;
    EXPECT_EQ(recorded.find("secret"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("comment"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("FULLSCREEN"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("REG_RECORDED 4"), std::string::npos) << recorded;
    // The line without recording is still run, so the value is 4 although the file does not
    // mention it.
    EXPECT_EQ(value, 4);
}

TEST_F(Registry, ItemsWithSecretArgumentsAreRecordedAndShownByTheirWordOnly)
{
    TempDir dir;
    std::string file = dir / "secret.vxrec";
    std::string got;
    tConfItemFunc account("SECRET_ACCOUNT_REGTEST", [](std::istream &) {});
    EXPECT_FALSE(account.HasSecretArguments()) << "items start without the mark";
    // The mark belongs to the item, so it has to work for any way of typing the name: the lines
    // below use it in upper case, in lower case after blanks, and in quotes.
    account.SetSecretArguments();
    {
        testing::internal::CaptureStdout();
        tFileRecording recording(file.c_str());
        testing::internal::GetCapturedStdout();
        Lines("SECRET_ACCOUNT_REGTEST bob hunter2\n  secret_account_regtest amy swordfish\n"
              "\"Secret_Account_Regtest\" cid quoted_secret\n",
              true);
    }
    std::string recorded = dir.Read("secret.vxrec");
    EXPECT_EQ(recorded.find("quoted_secret"), std::string::npos) << recorded;
    // The newline directly after the word shows that the arguments are gone and not merely masked.
    // Blanks before the word are dropped too, and its spelling is kept.
    EXPECT_NE(recorded.find("CONFIG LSECRET_ACCOUNT_REGTEST\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("CONFIG Lsecret_account_regtest\n"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("hunter2"), std::string::npos) << recorded;
    EXPECT_EQ(recorded.find("swordfish"), std::string::npos) << recorded;
    // A line whose first word leads to no marked item passes unchanged, arguments included.
    EXPECT_EQ(std::string(tConfItemBase::SecretSafeLine(tString("REG_PLAIN_REGTEST a b")).c_str()),
              "REG_PLAIN_REGTEST a b");
}

TEST_F(Registry, TheSecretMarkFindsTheCommandWordAsTheReaderDoes)
{
    tConfItemFunc account("SECRET_WORD_REGTEST", [](std::istream &) {});
    account.SetSecretArguments();
    // The word is kept as typed, with its quotes, while blanks and line breaks in front are
    // dropped and a newline at the end stays. The last rows show what must not match: quotes make
    // "SECRET_WORD_REGTEST bob" one longer word, and an extra X makes a different name. A new row
    // needs its shown text worked out by these rules.
    struct Case
    {
        char const *line, *shown;
    } const cases[] = {
        {"SECRET_WORD_REGTEST bob hunter2", "SECRET_WORD_REGTEST"},
        {"secret_Word_regtest bob hunter2", "secret_Word_regtest"},
        {"\"SECRET_WORD_REGTEST\" bob hunter2", "\"SECRET_WORD_REGTEST\""},
        {"'secret_word_regtest'\tbob hunter2\n", "'secret_word_regtest'\n"},
        {" \t\"Secret_Word_RegTest\" 1 2 3", "\"Secret_Word_RegTest\""},
        {"\r\nSECRET_WORD_REGTEST bob hunter2", "SECRET_WORD_REGTEST"},
        {"SECRET\\_WORD_REGTEST bob hunter2", "SECRET\\_WORD_REGTEST bob hunter2"}, // not the word the reader sees
        {"SECRET_WORD_REGTEST", "SECRET_WORD_REGTEST"},
        {"\"SECRET_WORD_REGTEST bob\" hunter2", "\"SECRET_WORD_REGTEST bob\" hunter2"},
        {"SECRET_WORD_REGTESTX hunter2", "SECRET_WORD_REGTESTX hunter2"},
    };
    for (auto const &c : cases)
        EXPECT_EQ(std::string(tConfItemBase::SecretSafeLine(tString(c.line)).c_str()), c.shown) << c.line;
}

TEST_F(Registry, PlaybackSuppliesTheConfigurationLines)
{
    TempDir dir;
    std::string file = dir / "config.vxrec";
    int value = 0;
    tConfItem<int> item("REG_PLAYED", value);
    {
        testing::internal::CaptureStdout();
        tFileRecording recording(file.c_str());
        testing::internal::GetCapturedStdout();
        Lines("REG_PLAYED 3\nREG_PLAYED 4\n", true);
        // An end mark in the recording, which the playback below has to meet after the
        // configuration lines.
        tRecorder::Record("END");
    }
    // Recording ran the lines as well and left a 4 here. Without the reset, the check after the
    // playback would pass even if nothing had been played back.
    value = 0;
    // Without a playback there is nothing to supply, and the call says so by returning false.
    EXPECT_FALSE(tConfItemBase::LoadPlayback(true));
    {
        tFilePlayback playback(file.c_str());
        playback.AdvanceSection();
        // live lines are not run during a playback ...
        Lines("REG_PLAYED 9\n", true);
        EXPECT_EQ(value, 0);
        // ... the recording supplies them
        EXPECT_TRUE(tConfItemBase::LoadPlayback(true));
        // Both recorded lines run in their order, so the 4 of the second is what remains; the
        // output check below shows that the first ran too.
        EXPECT_EQ(value, 4);
        EXPECT_NE(Out().find("Playback input : REG_PLAYED 3\n"), std::string::npos) << Out();
        // Takes up the end mark written during the recording, so that the playback has used
        // everything in the file.
        tRecorder::Playback("END");
    }
    // Resets the recorder's state, which would otherwise carry over into tests that run later in
    // the same process.
    st_ResetRecorderStateForTests();
}
} // namespace
