#include "base/single_value_options.h"

#include <CLI/CLI.hpp>

bool CSingleValueOptions::TakesOneValue(const CLI::Option& option) {
    return option.nonpositional() && option.get_type_size_max() == 1 &&
           option.get_expected_max() == 1;
}

void CSingleValueOptions::LetRepeat(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        if (TakesOneValue(*option)) {
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
    }
}

std::string CSingleValueOptions::GivenTwice(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (!TakesOneValue(*option) || option->results().size() < 2) {
            continue;
        }
        std::string values;
        for (const std::string& value : option->results()) {
            values += (values.empty() ? "'" : ", '") + value + "'";
        }
        return option->get_name() + " given more than once (" + values + "); it takes one value";
    }
    return {};
}
