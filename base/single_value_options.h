#pragma once

#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

// The options of a command line that take one value. The parser would refuse a second one in
// its own words ("--baud: At Most 1 required but received 2"), or with another policy let the
// later value replace the earlier one, dropping a setting the user chose without a word. So
// each such option is let repeat, and the programs then refuse a repeat in their own words.
class CSingleValueOptions {
public:
    // Lets every option of app that takes one value be given more than once; call it once all
    // options are added and before parsing.
    static void LetRepeat(CLI::App& app);
    // After parsing: the first such option given more than once, named with the values it got
    // ("--baud given more than once ('9600', '19200'); it takes one value"); empty when none.
    static std::string GivenTwice(const CLI::App& app);

private:
    // A flag takes none and may be given again; a repeatable option takes any number.
    static bool TakesOneValue(const CLI::Option& option);
};
