// Feeds arbitrary screen file images to the page record decoder: every page number, every E, a short size table.
#include "protocol/page_record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto model = std::make_unique<tarvo::PageModel>();
    if (size < 2)
        return 0;
    const int e = data[0] % 4;          // 3 is outside the header's range: treated as "2 and more"
    const int page = data[1];
    // A header, then the page's marker and number, then the fuzzer's bytes as the page body; the raw input is
    // also searched as a whole image.
    std::vector<std::uint8_t> image(tarvo::kProjectHeaderSize, 0);
    image.insert(image.end(), tarvo::kPageMarker.begin(), tarvo::kPageMarker.end());
    image.push_back(static_cast<std::uint8_t>(page));
    image.insert(image.end(), data + 2, data + size);
    static const int shortTable[] = {3, 4, 5};
    tarvo::PageRecordDecoder decoder(image, e, (data[0] & 4) != 0 ? std::span<const int>(shortTable)
                                                                   : std::span<const int>(tarvo::kFixedSecondSizes));
    decoder.DecodePage(page, *model);
    tarvo::PageRecordDecoder whole(std::span<const std::uint8_t>(data, size), e, tarvo::kFixedSecondSizes);
    whole.DecodePage(page, *model);
    return 0;
}
