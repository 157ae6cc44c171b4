#pragma once
// Checking the user's name patterns before they are saved.

#include <string>
#include <vector>

namespace ordanex {

// Compiles each pattern exactly as given (not trimmed; an empty pattern is
// valid) with the options the folder scanner uses, so every pattern that
// passes here also compiles there. Gives one message per pattern that does
// not compile, in list order: "Invalid regex \"(\": missing ): (", the
// part after the colon being the engine's description. Empty when all
// compile. Logs nothing; keeps nothing compiled. Pure; thread-safe.
std::vector<std::string> validate_regex_patterns(const std::vector<std::string>& patterns);

}  // namespace ordanex
