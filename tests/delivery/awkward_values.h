#pragma once

namespace vellumix::test {

// Values that break a command when pasted in raw.
inline const char* const kAwkwardValues[] = {
    "plain", "", "two words", "it's", "''", "a\"b", "$HOME", "${USER}", "`id`", "$(id)", "a;b", "a|b&c",
    "back\\slash", "\\", "new\nline", "tab\tx", "*", "-f", "~root", "!x", "\xc3\xa9t\xe9",
};

}  // namespace vellumix::test
