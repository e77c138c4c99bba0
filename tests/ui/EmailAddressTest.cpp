/*
 * Pins down which typed texts isEmailAddress accepts and when emailAddressHint answers with its
 * one Swedish sentence.
 */
#include "ui/EmailAddress.h"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

// Every e-mail field takes an address or nothing: a town, a name or two addresses get the hint.
TEST(EmailAddressTest, AnEmailFieldTakesOneAddressOrNothing)
{
    // Blanks and tabs around the address are tolerated, as are a plus sign, an apostrophe, a
    // hyphen inside a domain part and Swedish letters in the domain.
    for (const char* address : {"anna@foretag.se",
                                " anna.berg+faktura@ekonomi.företag.se\t",
                                "o'brien@example.co.uk",
                                "x@a-b.io"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(isEmailAddress(address));
        EXPECT_EQ(emailAddressHint(address), "");
    }
    // Blank input gets no hint either, so an empty hint does not prove that there is an address.
    EXPECT_EQ(emailAddressHint(""), "");
    EXPECT_EQ(emailAddressHint("  "), "");

    // Each text breaks the form in its own way, from a domain without a dot to two addresses in
    // one field. The last two hold a no-break space and a zero-width space before the @, which are
    // hard or impossible to see on screen.
    for (const char* typed : {"Umeå",
                              "anna",
                              "anna@",
                              "@foretag.se",
                              "anna@foretag",
                              "anna@@foretag.se",
                              "anna@foretag..se",
                              "anna@.foretag.se",
                              "anna@foretag.se.",
                              "anna@-foretag.se",
                              ".anna@foretag.se",
                              "an..na@foretag.se",
                              "anna berg@foretag.se",
                              "anna@foretag.se, bo@foretag.se",
                              "Anna <anna@foretag.se>",
                              "anna@10.0.0.1",
                              "anna@foretag_ab.se",
                              "anna\xc2\xa0@foretag.se",
                              "anna\xe2\x80\x8b@foretag.se"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(isEmailAddress(typed));
        EXPECT_EQ(emailAddressHint(typed), "Ange en e-postadress, som namn@företag.se.");
    }
}

} // namespace
} // namespace varnolt
