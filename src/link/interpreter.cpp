// The command interpreter: what each client line makes the program do.
#include "link/interpreter.h"

#include <cstring>

#include "app/ids.h"
#include "app/vantrel_dlg.h"
#include "keys/token.h"
#include "link/protocol.h"
#include "link/server.h"

namespace {

constexpr int kCommandCopySize = 64;  // a line of at most 63 bytes and its NUL
constexpr int kCommandWordSize = 16;

// The words that post a command to the main window, in the order they are compared.
struct PostedWord {
    const char* word;
    UINT commandId;
    bool answered = false;  // the UI thread sends a reply once it has handled the command
};
constexpr PostedWord kPostedWords[] = {
    {"cmd", ID_LED_CMD}, {"cmdbl", ID_LED_CMDBL},
    {"ins", ID_LED_INS}, {"insbl", ID_LED_INSBL},
    {"rec", ID_LED_REC}, {"recbl", ID_LED_RECBL},
    {"off", ID_LED_OFF}, {"status", ID_HELP_DEVICES, true},
};

bool IsTrailingSpace(unsigned char byte) { return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20; }

// The server thread waits for room rather than lose a client's command; the client waits with it.
void Post(CVantrelDlg* window, UINT commandId) {
    window->PostMessageWaiting(WM_COMMAND, commandId, 0);
}

}  // namespace

void OnLinkNotice(CVantrelDlg* window, const char* line) { window->AppendLog(line); }

void OnClientConnected(CVantrelDlg* window) {
    Post(window, ID_LED_OFF);
    window->AppendLog("Tonvexa connected.");
}

int TrimTrailingSpace(char* text) {
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && IsTrailingSpace(static_cast<unsigned char>(text[length - 1])))
        text[--length] = '\0';
    return length;
}

void OnClientLine(CVantrelDlg* window, const char* line) {
    char command[kCommandCopySize];
    // A line that does not fit with its NUL is rejected whole.
    if (std::strlen(line) >= sizeof command) {
        window->AppendLog("ERROR - command too long");
        return;
    }
    std::strcpy(command, line);
    int trimmed = TrimTrailingSpace(command);

    char word[kCommandWordSize];
    int wordLength = ReadToken(command, word, kCommandWordSize, ' ');
    // The one character that ended the word is skipped, whatever it is.
    char* argument = command + (wordLength < 0 ? 0 : wordLength);
    if (trimmed > wordLength && wordLength >= 0) ++argument;

    if (wordLength >= 0) {
        for (const PostedWord& posted : kPostedWords) {
            if (std::strcmp(word, posted.word) == 0) {
                if (posted.answered) ExpectReply();
                Post(window, posted.commandId);
                return;
            }
        }
        if (std::strcmp(word, "login") == 0) {
            OnClientConnected(window);
            SendText(kGreeting);
            return;
        }
        if (std::strcmp(word, "sethk") == 0) {
            window->AppendLog(argument);
            window->AssignMappedKey(argument);
            return;
        }
    }
    window->AppendLog(line);
}
