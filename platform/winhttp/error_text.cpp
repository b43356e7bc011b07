/*
 * Gives the English sentence for an error code of this layer, found by going through a constant
 * table from the top. A code the table lacks gets a general sentence, so the result is never
 * empty. Nothing here changes after it is set up, so calls from several threads do not disturb
 * each other.
 */
#include "platform/base/utf.h"
#include "platform/winhttp/winhttp.h"

namespace vireola::winhttp {

std::u16string ErrorText(LONG code) {
    struct Entry {
        LONG code;
        const char16_t* text;
    };
    // The texts are literals that last as long as the program, so an entry needs only a pointer. A
    // new error code needs a line here, or callers get the general sentence for it.
    static const Entry kTexts[] = {
        {ERROR_WINHTTP_TIMEOUT, u"The operation timed out"},
        {ERROR_WINHTTP_INTERNAL_ERROR, u"An internal error occurred in the HTTP layer"},
        {ERROR_WINHTTP_INVALID_URL, u"The URL is invalid"},
        {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, u"The URL does not use a recognized protocol"},
        {ERROR_WINHTTP_NAME_NOT_RESOLVED, u"The server name or address could not be resolved"},
        {ERROR_WINHTTP_LOGIN_FAILURE, u"The login attempt failed"},
        {ERROR_WINHTTP_OPERATION_CANCELLED, u"The operation was canceled"},
        {ERROR_WINHTTP_CANNOT_CONNECT, u"A connection with the server could not be established"},
        {ERROR_WINHTTP_CONNECTION_ERROR, u"The connection with the server was terminated abnormally"},
        {ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN, u"Open must be called before this method"},
        {ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND, u"Send must be called before this method"},
        {ERROR_WINHTTP_CANNOT_CALL_AFTER_SEND, u"This method cannot be called after Send"},
        {ERROR_WINHTTP_CANNOT_CALL_AFTER_OPEN, u"This method cannot be called after Open"},
        {ERROR_WINHTTP_HEADER_NOT_FOUND, u"The requested header could not be located"},
        {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, u"The server returned an invalid or unrecognized response"},
        {ERROR_WINHTTP_INVALID_HEADER, u"The header is invalid"},
        {ERROR_WINHTTP_REDIRECT_FAILED, u"The redirection failed"},
        {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, u"An error occurred in the secure channel support"},
        {ERROR_WINHTTP_SECURE_FAILURE, u"A security error occurred"},
        {ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, u"The server response headers are too large"},
        {ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW, u"The server response is larger than this request accepts"},
        {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory to hold the response"},
    };
    // The first match wins, so a second entry for a code would never be reached.
    for (const auto& e : kTexts)
        if (e.code == code)
            return e.text;
    // Zero ends up here as well, so this is meant to be asked only after a failure.
    return u"The HTTP request failed";
}

}  // namespace vireola::winhttp
