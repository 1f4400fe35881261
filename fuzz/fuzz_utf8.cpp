// fuzz-deps: quarvane_base
// Cross-checks the UTF-8 validator against a plain decode-and-check reference, and the lossy
// conversion against its own promises: well-formed output, unchanged well-formed input, the valid
// prefix kept, idempotence.
#include "core/base/utf8.h"
#include "tests/base/utf8_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto error = quarvane::find_utf8_error(input);
    check(error.has_value() != quarvane::test_support::reference_valid_utf8(input));

    const std::string lossy = quarvane::utf8_lossy(input);
    check(quarvane::is_valid_utf8(lossy) && quarvane::test_support::reference_valid_utf8(lossy));
    check(quarvane::utf8_lossy(lossy) == lossy);
    if (!error) {
        check(lossy == input && quarvane::count_utf8_replacements(input) == 0);
    } else {
        check(quarvane::test_support::reference_valid_utf8(input.substr(0, error->valid_up_to)));
        check(lossy.compare(0, error->valid_up_to, input.substr(0, error->valid_up_to)) == 0);
        check(error->invalid_len >= 1 && error->invalid_len <= 3);
        check(quarvane::count_utf8_replacements(input) >= 1);
        // Each replacement stands for at least one input byte.
        check(quarvane::count_utf8_replacements(input) <= input.size());
    }
    return 0;
}
