#pragma once
// The application's standard message boxes, and the one place where an exception escaping a
// command or event handler is caught and shown, so that none unwinds through the event loop.
// Tests install a presenter that records the boxes instead of showing modal ones. A box may carry
// details (what the system knows beyond the fixed text), shown folded beneath it.

#include <exception>
#include <functional>
#include <string>

enum class MessageKind { Information, Error };

// details: the empty text when the box has none.
using MessagePresenter = std::function<void(MessageKind kind, const std::string& title, const std::string& text,
                                            const std::string& details)>;

// Replaces the modal boxes; an empty presenter restores them. Returns the previous one.
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

// What the program knows beyond an exception's message, for the box's details (the empty text:
// nothing). The program installs one that knows its port; an empty one restores "nothing".
using ErrorDetailer = std::function<std::string(const std::exception& error)>;
void SetErrorDetailer(ErrorDetailer detailer);
std::string ErrorDetails(const std::exception& error);

// ShowMessage: an information box with the application's title and an OK button.
void ShowMessage(const std::string& text, const std::string& details = {});

// The standard error display: the message, with a full stop added when it does not end in one,
// in a box titled with the application's title, with a stop icon and an OK button.
void ShowErrorMessage(const std::string& message, const std::string& details = {});

// Shows the exception in flight (std::current_exception) the standard way, with its details;
// anything that is not a std::exception shows as an error with an empty message.
void ShowCurrentException();

// Once the session ends (a termination signal), nobody is there to answer a box: from then on
// every message goes to standard error, and SessionEnding() is true.
void EndSession();
bool SessionEnding();

// Runs a handler; an exception escaping it goes to the standard error display.
template <class Handler>
void RunGuarded(Handler&& handler)
{
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}
