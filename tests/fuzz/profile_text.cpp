// Fuzz target: profile (INI) text as lines, sections and keys, with the
// stored-record hex form the settings use.
#include "platform/ProfileDocument.h"
#include "platform/ProfileFile.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    platform::ProfileDocument doc = platform::ProfileDocument::Parse(text);
    for (const auto& key : doc.Keys(u"DIY")) {
        if (auto value = doc.Get(u"DIY", key)) {
            std::uint8_t record[128];
            platform::ProfileFile::DecodeStruct(*value, record, sizeof record);
        }
    }
    doc.Set(u"Config", u"Volume", u"50");
    doc.Remove(u"HotKey", u"count");
    doc.RemoveSection(u"DIYPath");
    (void)doc.Serialize();
    return 0;
}
