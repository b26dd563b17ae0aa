// Which lines tell a web request: those a browser sends, never those of the client program.
#include "link/web_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
    std::string line;
    bool firstLine;
    bool web;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.line) << (c.firstLine ? " first" : "");
}

class WebRequestLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(WebRequestLineTest, TellsBrowserLinesFromClientLines) {
    EXPECT_EQ(IsWebRequestLine(GetParam().line.c_str(), GetParam().firstLine), GetParam().web)
        << GetParam().line << (GetParam().firstLine ? " (first line)" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebRequestLineTest,
    ::testing::Values(
        // Request lines, with any method that is an HTTP token, in any version's spelling.
        LineCase{"POST / HTTP/1.1\r\n", true, true}, LineCase{"GET /x?y=1 HTTP/1.0\n", true, true},
        LineCase{"M-SEARCH * HTTP/1.1\r\n", true, true}, LineCase{"get / http/1.1\n", true, true},
        LineCase{"PRI * HTTP/2.0\r\n", true, true},
        // Apart by several spaces or by tabs, as lenient servers take them, and in lower case.
        LineCase{"NOTE /  HTTP/1.1\n", true, true}, LineCase{"get\t/\thttp/1.0\r\n", true, true},
        LineCase{"GET   /   HTTP/1.0  \r\n", true, true},
        LineCase{"post /" + std::string(240, 'a'), true, true},
        LineCase{"put\t/" + std::string(240, 'a'), true, true},
        // A target too long for one line leaves only the method and the target's beginning.
        LineCase{"DELETE /" + std::string(240, 'a'), true, true},
        // The headers that every browser sends, on any line.
        LineCase{"Host: 127.0.0.1:17443\r\n", false, true}, LineCase{"host:x\n", true, true},
        LineCase{"ORIGIN: null\r\n", false, true},
        // The client's own lines, whatever follows their word, and near misses.
        LineCase{"rec\n", true, false}, LineCase{"sethk f1=a+ctrl\n", true, false},
        LineCase{"login\n", true, false}, LineCase{"\n", true, false},
        LineCase{"hello HTTP/1.1\n", true, false}, LineCase{"POST\n", true, false},
        LineCase{"GET/ HTTP/1.1\n", true, false}, LineCase{"rec / HTTP/1.1\n", true, false},
        LineCase{"STATUS / HTTP/1.0\r\n", true, false},
        LineCase{"sethk\t/ HTTP/1.1\n", true, false}, LineCase{"off host: x\n", false, false},
        LineCase{"NOTE / HTTP/1.\n", true, false}, LineCase{"NOTE / HTTP/x.1\n", true, false},
        LineCase{"Hostname: x\n", false, false}, LineCase{" Host: x\n", false, false},
        // Only a first line is a request line.
        LineCase{"POST / HTTP/1.1\r\n", false, false}));

}  // namespace
