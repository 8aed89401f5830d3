// The actions after a job's PDF file is written (never in batch mode): open it in the default
// viewer, start a program, e-mail it through Simple MAPI. Nothing is reported to the user.
#pragma once

// Opens the PDF with the shell's default verb.
void ViewPdfFile(const char* path);
// Starts the program (OutPutExeCPath) with no arguments.
void RunProgram(const char* program);
// Hands the PDF to the mail client: recipients (each field as one text, left out when empty),
// subject, body and the file as the one attachment.
void SendPdfByMail(const char* to, const char* cc, const char* bcc, const char* subject, const char* body,
                   const char* file);
// Opens the request mail to the support mailbox (e-mail asked for with no recipient).
void RequestSupportMail();
