// The watch tests read the watch kit's texts in Simplified Chinese, the interface language the kit
// is written in: the process language is fixed before the first text is looked up.

#include <cstdlib>

namespace {

const bool chineseInterface = [] {
    ::setenv("LANGUAGE", "zh_CN", 1);
    return true;
}();

} // namespace
