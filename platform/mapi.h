// Simple MAPI's MAPISendMail, standing in for the mail library "MAPI32.DLL": the message goes to
// the user's own mail client through xdg-email, which shows it for sending (as MAPI_DIALOG asks).
// Recipients, subject, body and attachments are separate arguments of xdg-email (started with
// an argument vector, process_launch.h), so no text in them can run anything. Without xdg-email
// in $PATH the library counts as missing.
#pragma once

#include "win_types.h"

typedef ULONG_PTR LHANDLE;  // a MAPI session (not used: 0)
typedef ULONG FLAGS;

// Recipient classes.
constexpr ULONG MAPI_ORIG = 0;  // the sender (ignored)
constexpr ULONG MAPI_TO = 1;
constexpr ULONG MAPI_CC = 2;
constexpr ULONG MAPI_BCC = 3;

// MAPISendMail flags (both accepted; the mail client always shows the message).
constexpr FLAGS MAPI_LOGON_UI = 0x1;
constexpr FLAGS MAPI_DIALOG = 0x8;

// Results.
constexpr ULONG SUCCESS_SUCCESS = 0;
constexpr ULONG MAPI_E_FAILURE = 2;               // no message, or the mail client could not be started
constexpr ULONG MAPI_E_ATTACHMENT_NOT_FOUND = 11;
constexpr ULONG MAPI_E_BAD_RECIPTYPE = 15;
constexpr ULONG MAPI_E_INVALID_RECIPS = 25;       // an address that xdg-email would take as an option

struct MapiRecipDesc {
    ULONG ulReserved;
    ULONG ulRecipClass;  // MAPI_TO, MAPI_CC, MAPI_BCC (MAPI_ORIG ignored)
    LPSTR lpszName;      // display name; the address when lpszAddress is empty
    LPSTR lpszAddress;   // one or more addresses separated by ';' or ','
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};

struct MapiFileDesc {
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;     // 0xFFFFFFFF: not placed in the text
    LPSTR lpszPathName;  // the file to attach (Windows form or host path)
    LPSTR lpszFileName;  // the name shown (not used)
    LPVOID lpFileType;
};

struct MapiMessage {
    ULONG ulReserved;
    LPSTR lpszSubject;         // ANSI text, or null
    LPSTR lpszNoteText;        // ANSI text, or null
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived;
    LPSTR lpszConversationID;
    FLAGS flFlags;
    MapiRecipDesc* lpOriginator;
    ULONG nRecipCount;
    MapiRecipDesc* lpRecips;
    ULONG nFileCount;
    MapiFileDesc* lpFiles;
};

typedef ULONG (*LPMAPISENDMAIL)(LHANDLE session, ULONG_PTR ui_param, MapiMessage* message, FLAGS flags,
                                ULONG reserved);

// Hands the message to xdg-email and waits for it: SUCCESS_SUCCESS when it accepted the message,
// else one of the MAPI_E_ results above (nothing is started for a bad message). The argument
// vector is: xdg-email --utf8, then "--cc" and "--bcc" with each such address, "--subject" and
// "--body" with their texts (converted to UTF-8; left out when empty), "--attach" with each
// file's host path, and last the To addresses.
extern "C" ULONG MAPISendMail(LHANDLE session, ULONG_PTR ui_param, MapiMessage* message, FLAGS flags,
                              ULONG reserved);

namespace quillon {

// The loader's seam for the mail library: a handle for "MAPI32.DLL" (any case) when xdg-email is
// in $PATH, null otherwise (and for any other name).
void* load_mapi_library(const char* name);
// MAPISendMail for "MAPISendMail" on that handle; null for anything else.
void* mapi_proc_address(void* library, const char* name);
// Releases the handle (nothing to do; accepted for symmetry).
void free_mapi_library(void* library);

}  // namespace quillon
