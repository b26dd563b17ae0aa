// Tells the lines of a web request from a client's. Any web page that the user opens can send a
// request to the link's port (a POST with a plain-text body needs no permission), and the user's
// own browser passes the check of the peer's user; the client program never sends such lines.
#pragma once

// Whether the line is one of an HTTP request: as the connection's first line but blank ones, a
// request line ("METHOD TARGET HTTP/1.1", in any case, its parts apart by spaces or tabs) or a line
// that begins as one (a long target cut at 255 bytes); as any line, a "Host:" or "Origin:" header,
// which every browser sends. A line that begins with a word of the protocol is never one.
bool IsWebRequestLine(const char* line, bool firstLine);
