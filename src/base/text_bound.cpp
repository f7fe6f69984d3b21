/*
 * Words the detail line for an oversized text; both numbers are cast to match %lld.
 */
#include "base/text_bound.h"

#include "base/text_format.h"
#include "catalogue/translate.h"

std::string textBoundDetail(std::uint64_t bytes) {
    return formatText(translateText("長さ %lld バイト（上限 %lld バイト）"), static_cast<long long>(bytes),
                      static_cast<long long>(kMaxTextBytes));
}
