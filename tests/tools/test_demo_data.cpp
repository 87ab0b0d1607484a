// The fictional rows of the demo generator: every text readable UTF-8 that fits its column.
#include "demo_data.h"

#include "data/dataset/register_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

using namespace kalvet;

namespace {

/// The number of characters of a valid UTF-8 text (shortest forms, no surrogates, at most
/// U+10FFFF); -1 when it is not valid UTF-8.
long utf8Characters(std::string_view text)
{
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return -1;
        }
        if (i + length > text.size())
            return -1;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return -1;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return -1;
        i += length;
    }
    return count;
}

TEST(Utf8Check, TellsValidFromBrokenTexts)
{
    EXPECT_EQ(utf8Characters("Липецк"), 6);
    EXPECT_EQ(utf8Characters("г. Орёл, № 5"), 12);
    EXPECT_EQ(utf8Characters(""), 0);
    EXPECT_EQ(utf8Characters(std::string("Липецк").substr(1)), -1); // a letter cut in half
    EXPECT_EQ(utf8Characters("\xC0\xAF"), -1);                      // an overlong form
    EXPECT_EQ(utf8Characters("\xED\xA0\x80"), -1);                  // a surrogate
    EXPECT_EQ(utf8Characters("\xD0"), -1);                          // cut at the end
}

TEST(DemoRows, EveryTextIsValidUtf8AndFitsItsColumn)
{
    const auto& fields = register_table::fields();
    ASSERT_EQ(fields.size(), demo::kColumnCount + 1);
    std::size_t texts = 0;
    for (std::uint64_t seed : {1u, 2u, 7u}) {
        demo::DemoRowGenerator generator(seed);
        for (int n = 0; n < 20000; ++n) {
            const demo::DemoRow row = generator.next();
            for (std::size_t c = 0; c < demo::kColumnCount; ++c) {
                if (!row[c])
                    continue;
                const FieldDef& field = fields[c + 1];
                const std::string& text = *row[c];
                const long characters = utf8Characters(text);
                ASSERT_GE(characters, 0) << field.name << " of row " << n << " (seed " << seed << "): " << text;
                // No stand-in for a letter that could not be written.
                ASSERT_EQ(text.find('?'), std::string::npos) << field.name << ": " << text;
                ASSERT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << field.name << ": " << text;
                if (field.kind == FieldKind::Text) {
                    ASSERT_LE(characters, field.size) << field.name << ": " << text;
                }
                ++texts;
            }
        }
    }
    EXPECT_GT(texts, 1000000u);
}

TEST(DemoRows, TownsInTheIssuingOfficeKeepTheirFirstLetter)
{
    demo::DemoRowGenerator generator(1);
    bool seenLipetsk = false;
    for (int n = 0; n < 5000; ++n) {
        const demo::DemoRow row = generator.next();
        const std::string& office = *row[12]; // PASPORT_KEM
        ASSERT_EQ(office.rfind("Отделением УФМС России по ", 0), 0u) << office;
        seenLipetsk = seenLipetsk || office.find("по Липецк") != std::string::npos;
    }
    EXPECT_TRUE(seenLipetsk);
}

TEST(DemoRows, TheLoadFileIsValidUtf8)
{
    std::ostringstream out;
    demo::writeTsv(out, 3000, 3);
    EXPECT_GT(utf8Characters(out.str()), 0);
}

} // namespace
