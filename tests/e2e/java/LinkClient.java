// A client of Tellgate's line protocol written as the client application is: a java.net.Socket
// (an IPv6 socket where the system has IPv6, whatever address it reaches), lines read with
// BufferedReader.readLine and written with "\r\n". A test drives it one command a line on
// standard input and reads what it saw on standard output:
//   connect HOST PORT   -> "connected ADDRESS" (the address reached) or "error ..."
//   send TEXT           -> nothing; TEXT and "\r\n" go out at once
//   burst N TEXT        -> nothing; N lines of TEXT go out in one write
//   read                -> "line TEXT", "end" once the connection has ended, or "timeout"
//   close               -> "closed"
// Every line exchanged is also written to standard error as "> TEXT" or "< TEXT", the session as
// it ran.
import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.io.Writer;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;

public final class LinkClient {
    private static final int READ_BOUND_MS = 30000;

    private Socket socket;
    private BufferedReader in;
    private Writer out;
    private final PrintStream report = System.out;
    private final PrintStream session = System.err;

    public static void main(String[] args) throws IOException {
        BufferedReader commands =
            new BufferedReader(new InputStreamReader(System.in, StandardCharsets.ISO_8859_1));
        LinkClient client = new LinkClient();
        for (String command; (command = commands.readLine()) != null;) {
            client.run(command);
            client.report.flush();
            client.session.flush();
        }
    }

    private void run(String command) {
        String[] words = command.split(" ", 2);
        String rest = words.length > 1 ? words[1] : "";
        try {
            switch (words[0]) {
                case "connect": {
                    String[] hostAndPort = rest.split(" ");
                    socket = new Socket(hostAndPort[0], Integer.parseInt(hostAndPort[1]));
                    socket.setSoTimeout(READ_BOUND_MS);
                    in = new BufferedReader(new InputStreamReader(socket.getInputStream(),
                                                                  StandardCharsets.ISO_8859_1));
                    out = new BufferedWriter(new OutputStreamWriter(socket.getOutputStream(),
                                                                    StandardCharsets.ISO_8859_1));
                    String reached = socket.getInetAddress().getHostAddress();
                    session.println("-- connected to " + reached + " port " + socket.getPort());
                    report.println("connected " + reached);
                    break;
                }
                case "send":
                    out.write(rest + "\r\n");
                    out.flush();
                    session.println("> " + rest);
                    break;
                case "burst": {
                    String[] countAndText = rest.split(" ", 2);
                    int count = Integer.parseInt(countAndText[0]);
                    StringBuilder lines = new StringBuilder();
                    for (int i = 0; i < count; ++i) lines.append(countAndText[1]).append("\r\n");
                    out.write(lines.toString());
                    out.flush();
                    session.println("> " + countAndText[1] + " (" + count + " times, one write)");
                    break;
                }
                case "read": {
                    String line = in.readLine();
                    session.println(line == null ? "-- the connection ended" : "< " + line);
                    report.println(line == null ? "end" : "line " + line);
                    break;
                }
                case "close":
                    socket.close();
                    session.println("-- closed");
                    report.println("closed");
                    break;
                default:
                    report.println("error unknown command " + words[0]);
            }
        } catch (SocketTimeoutException e) {
            report.println("timeout");
        } catch (IOException | RuntimeException e) {
            report.println("error " + e);
        }
    }
}
