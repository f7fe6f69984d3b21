/*
 * Maps chip numbers to attribute indexes and still returns a result for a number it reports.
 */
#include "events/chip_number.h"

#include "base/error_report.h"
#include "base/text_format.h"
#include "catalogue/translate.h"
#include "variables/variable_effects.h"

std::int32_t convertChipNumber(std::int32_t n) {
    // Above INT32_MAX - 24 the sum would overflow, so the result stops at INT32_MAX.
    if (n >= 8) return n <= INT32_MAX - 24 ? n + 24 : INT32_MAX;
    if (n >= 0) return n;
    // -3 - n: computed from n >= -2^31 it cannot overflow.
    const std::int32_t autotile = -3 - n;
    // -11 gives 8 and -34 gives 31; -1 is reported and gives -2.
    if (n < -34 || n > -11) {
        reportVariableError(translateText("チップ番号変換に失敗しました、開発者に連絡してください"),
                            formatText(translateText("変換しようとしたチップ番号 [%d]"), n), describeRunLocation());
    }
    return autotile;
}
