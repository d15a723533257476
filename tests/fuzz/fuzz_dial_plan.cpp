#include "sip/dial_plan.h"

#include <cstddef>
#include <cstdint>

// The input up to its first line break is a dial plan, the rest a number. The plan is also
// used as a raw pattern, which reaches the parts of the grammar that rule translation hides.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf(u'\n');
    const QString plan = split < 0 ? input : input.first(split);
    const QString number = split < 0 ? QString() : input.sliced(split + 1);
    DialPlan::compile(plan).apply(number);
    if (const std::optional<RegExp> regExp = RegExp::compile(plan)) {
        std::vector<RegExp::Capture> groups;
        regExp->match(number, &groups);
    }
    return 0;
}
