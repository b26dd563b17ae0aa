// What a web page can send to the client link (any page may POST to it, or GET it), through the
// real binary: it is closed before any of its lines acts, and the client program is served after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tellgate_process.h"

using e2e::Client;
using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::Each;
using testing::Eq;

namespace {

const std::string kNotice =
    "Closed a connection that sent a web request (HTTP), as a web page can: none of its lines was "
    "acted on.";

// What a page's fetch() sends: a POST with a plain-text body needs no permission of the browser.
std::string PagePost(std::uint16_t port, const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: http://example.com\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string PageGet(std::uint16_t port) {
    return "GET /?sethk%20f1=a+ctrl HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAccept: */*\r\n\r\nsethk f1=a+ctrl\nrec\n";
}

TEST(WebPage, APostAndAGetChangeNothingAndTheClientIsServedAfterThem) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
    const std::uint16_t port = tellgate.Port();
    // The user dictates: the record lamp is lit, and no page may switch it off.
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_LED_REC"}).status, 0);
    ASSERT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "7 LED_REC\n";
    }));
    // A page's own requests, and requests of other shapes: after a blank line, apart by tabs, in
    // lower case.
    const std::string requests[] = {PagePost(port, "sethk f1=a+ctrl\nrec\n"), PageGet(port),
                                    "\r\nGET / HTTP/1.0\r\n\r\noff\r\n",
                                    "get\t/\thttp/1.0\r\n\r\noff\r\n"};
    for (const std::string& request : requests) {
        size_t from = tellgate.Log().Count();
        Client page(port);
        ASSERT_TRUE(page.Connected());
        page.Send(request);
        EXPECT_TRUE(tellgate.Log().WaitFor(kNotice, from)) << request;
        std::vector<std::string> answered;
        while (auto line = page.ReadLine(2s)) answered.push_back(*line);
        EXPECT_THAT(answered, Each(Eq("VERSION 1.2")));  // the greeting comes before any read
    }
    auto lines = tellgate.Log().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kNotice), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Accepted hot key."), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "f1=a+ctrl"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Tonvexa connected."), 0);

    // A detection pass asked for now runs after whatever the requests could have posted.
    size_t from = tellgate.Log().Count();
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_HELP_DEVICES"}).status, 0);
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284", from));
    EXPECT_EQ(tellgate.Cli({"sim", "lamp"}).out, "7 LED_REC\n");  // as the user left it

    Client client(port);
    ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
    from = tellgate.Log().Count();
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
    EXPECT_EQ(client.ReadLine(), "F1_P");
    EXPECT_TRUE(tellgate.Log().WaitFor("MIC => F1_P", from));
    EXPECT_TRUE(tellgate.KeyRecord().empty());
    // Quiet a moment, the client is taken for one: its connect switches the lamps off.
    EXPECT_TRUE(tellgate.Log().WaitFor("Tonvexa connected.", from));
    EXPECT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "1 LED_OFF\n";
    }));

    client.Send("rec\nsethk f1=a+ctrl\n");
    EXPECT_TRUE(e2e::Eventually([&] {
        return tellgate.Cli({"sim", "lamp"}).out == "7 LED_REC\n";
    }));
    EXPECT_TRUE(tellgate.Log().WaitFor("Accepted hot key.", from));
    EXPECT_EQ(tellgate.Terminate(), 0);
}

}  // namespace
