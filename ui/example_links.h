// The Links page's two example links (a web page and a mail address) and their opening through
// the shell.
#pragma once

constexpr const char* EXAMPLE_HOMEPAGE = "https://www.quillon.example/";
constexpr const char* EXAMPLE_MAIL = "support@quillon.example";
constexpr const char* EXAMPLE_MAIL_SUBJECT = "Quillon  Request Information";
constexpr const char* EXAMPLE_MAIL_BODY = "Hello,%0a%0aplease send me more information about Quillon.%0a%0aThank you.";

// Opens the web page in the default browser.
void OpenHomepage();
// Opens a mail to the example address, with the subject and body above, in the mail program.
void OpenSupportMail();
