#pragma once
// The content hash that ties a comment to the text of its lines: 64-bit FNV-1a over the lines'
// UTF-8 bytes joined with "\n", in lower-case hexadecimal without leading zeros.

#include <string>
#include <vector>

namespace zentrova::kit {

struct DiffCommentHasher {
    static std::string hash(const std::vector<std::string>& lines);
};

} // namespace zentrova::kit
