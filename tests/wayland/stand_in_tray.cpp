// A stand-in for the desktop's tray on a test's own session bus: it owns
// org.kde.StatusNotifierWatcher with a host registered, as a panel's tray does, so that Qt puts
// its tray icon there (StatusNotifierItem, its menu through com.canonical.dbusmenu); and it plays
// the user at that tray, on commands read from standard input, one a line:
//   tooltip        prints "tooltip TEXT", the icon's tooltip (its lines joined by " | ")
//   labels         prints "labels A | B | ...", the menu's visible items
//   click LABEL    clicks the visible menu item LABEL; prints "clicked", or "no item LABEL"
// Prints "ready" once it owns the name and "item" once an icon has registered.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds one icon: a later registration takes the place of the earlier one. An empty service means
// that none has registered yet, and Command then answers "no icon".
struct Tray {
    sd_bus* bus = nullptr;
    std::string service;  // the registered icon's bus name
    std::string path = "/StatusNotifierItem";
};

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Standard output is a pipe in a test and so fully buffered; without the flush the test would
    // wait for a line still held here.
    std::fflush(stdout);
}

int RegisterItem(sd_bus_message* call, void* data, sd_bus_error*) {
    auto* tray = static_cast<Tray*>(data);
    const char* named = nullptr;
    sd_bus_message_read(call, "s", &named);
    // A name, or an object path of the caller's.
    if (named != nullptr && named[0] == '/') {
        // A path alone does not say whose it is, so the sender's unique bus name goes with it:
        // "/Item" from ":1.7" is kept as service ":1.7" and path "/Item".
        tray->service = sd_bus_message_get_sender(call);
        tray->path = named;
    } else {
        tray->service = named != nullptr ? named : "";
    }
    sd_bus_reply_method_return(call, "");
    sd_bus_emit_signal(tray->bus, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                       "StatusNotifierItemRegistered", "s", tray->service.c_str());
    Say("item");
    // A positive result tells sd-bus that the call is dealt with; the reply was already queued
    // above.
    return 1;
}

int RegisterHost(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}

int HostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                   sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

int ProtocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
}

int Items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
          sd_bus_error*) {
    auto* tray = static_cast<Tray*>(data);
    // For "as" sd-bus expects a count and then that many strings, so 0 appends an empty array.
    if (tray->service.empty()) return sd_bus_message_append(reply, "as", 0);
    return sd_bus_message_append(reply, "as", 1, tray->service.c_str());
}

// The handlers get the Tray given to sd_bus_add_object_vtable as their `data`. The list of items
// is not marked constant, since it changes when an icon registers.
const sd_bus_vtable kWatcher[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", RegisterItem, 0),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", RegisterHost, 0),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", Items, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", HostRegistered, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ProtocolVersion", "i", ProtocolVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END};

// The defaults matter: a dbusmenu leaves out properties that have their default value, so an item
// without "visible" counts as shown.
struct MenuItem {
    int id = 0;
    std::string label;
    bool visible = true;
};

// Reads one (ia{sv}av) of a dbusmenu layout and its children into `items`.
int ReadLayout(sd_bus_message* m, std::vector<MenuItem>* items) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r <= 0) return r;
    MenuItem item;
    sd_bus_message_read(m, "i", &item.id);
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        sd_bus_message_read(m, "s", &key);
        sd_bus_message_peek_type(m, nullptr, &contents);
        if (std::strcmp(key, "label") == 0 && std::strcmp(contents, "s") == 0) {
            const char* label = nullptr;
            sd_bus_message_read(m, "v", "s", &label);
            // The text belongs to the message, so it is copied before the reply is released.
            item.label = label;
        } else if (std::strcmp(key, "visible") == 0 && std::strcmp(contents, "b") == 0) {
            // sd-bus stores a "b" as an int; a bool here would be overwritten past its end.
            int visible = 1;
            sd_bus_message_read(m, "v", "b", &visible);
            item.visible = visible != 0;
        } else {
            // Each value has to be read or skipped, as a container can be left only at its end.
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    // An item goes in before its children, so the tree becomes a flat list in menu order: a root
    // holding A, with B below it, and then C gives root, A, B, C.
    items->push_back(item);
    sd_bus_message_enter_container(m, 'a', "v");
    // The children are variants, each wrapping another (ia{sv}av), so the variant is entered
    // before the recursion.
    while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
        ReadLayout(m, items);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return sd_bus_message_exit_container(m);
}

// The icon's menu object, as its Menu property names it.
std::string MenuPath(Tray& tray) {
    // sd-bus allocates this string and the caller frees it. If the property cannot be read it
    // stays null, and the fallback path is used.
    char* path = nullptr;
    sd_bus_get_property_string(tray.bus, tray.service.c_str(), tray.path.c_str(),
                               "org.kde.StatusNotifierItem", "Menu", nullptr, &path);
    std::string menu = path != nullptr ? path : "/MenuBar";
    free(path);
    return menu;
}

// Asks for the layout anew at each call, so labels and ids are those of the moment. The menu's
// path is handed back through `menu`, for a click to go to the same object.
std::vector<MenuItem> VisibleItems(Tray& tray, std::string* menu) {
    std::vector<MenuItem> items;
    *menu = MenuPath(tray);
    sd_bus_message* reply = nullptr;
    const char* none[] = {nullptr};
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(tray.bus, &call, tray.service.c_str(), menu->c_str(),
                                   "com.canonical.dbusmenu", "GetLayout");
    // Parent 0 is the root, depth -1 takes in all levels, and the empty list of names after them
    // asks for all properties.
    sd_bus_message_append(call, "ii", 0, -1);
    sd_bus_message_append_strv(call, const_cast<char**>(none));
    if (sd_bus_call(tray.bus, call, 0, nullptr, &reply) >= 0) {
        std::uint32_t revision = 0;
        sd_bus_message_read(reply, "u", &revision);
        ReadLayout(reply, &items);
    }
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    std::vector<MenuItem> visible;
    // The root and separators carry no label, so this test drops them too.
    for (const MenuItem& item : items)
        if (item.visible && !item.label.empty()) visible.push_back(item);
    return visible;
}

std::string Tooltip(Tray& tray) {
    sd_bus_message* reply = nullptr;
    std::string text;
    if (sd_bus_get_property(tray.bus, tray.service.c_str(), tray.path.c_str(),
                            "org.kde.StatusNotifierItem", "ToolTip", nullptr, &reply,
                            "(sa(iiay)ss)") >= 0) {
        const char *icon = nullptr, *title = nullptr, *body = nullptr;
        sd_bus_message_enter_container(reply, 'v', "(sa(iiay)ss)");
        sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
        sd_bus_message_read(reply, "s", &icon);
        sd_bus_message_skip(reply, "a(iiay)");
        sd_bus_message_read(reply, "ss", &title, &body);
        // The title and body "A" and "B" become "A | B"; an empty body adds no separator.
        text = std::string(title != nullptr ? title : "") +
               (body != nullptr && *body != '\0' ? std::string(" | ") + body : "");
    }
    sd_bus_message_unref(reply);
    // An answer has to stay on one line, as the test reads by lines. The replacement holds no line
    // feed, so the loop comes to an end.
    for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, " | ");
    return text;
}

// Each branch ends in a single Say, so the test can pair a command with the next line printed.
void Command(Tray& tray, const std::string& line) {
    if (tray.service.empty()) {
        Say("no icon");
    } else if (line == "tooltip") {
        Say("tooltip " + Tooltip(tray));
    } else if (line == "labels") {
        std::string menu, text;
        for (const MenuItem& item : VisibleItems(tray, &menu))
            text += (text.empty() ? "" : " | ") + item.label;
        Say("labels " + text);
    } else if (line.rfind("click ", 0) == 0) {
        const std::string label = line.substr(6);
        std::string menu;
        for (const MenuItem& item : VisibleItems(tray, &menu)) {
            // The label is compared whole, as the menu sent it, and the first match wins.
            if (item.label != label) continue;
            // "isvu" is the item's id, the event's name, its data (a variant, given as type "i"
            // and value 0) and a timestamp of 0. The call waits for the reply or an error before
            // "clicked" is printed.
            sd_bus_call_method(tray.bus, tray.service.c_str(), menu.c_str(),
                               "com.canonical.dbusmenu", "Event", nullptr, nullptr, "isvu", item.id,
                               "clicked", "i", 0, 0u);
            Say("clicked");
            return;
        }
        Say("no item " + label);
    } else {
        Say("unknown " + line);
    }
}

}  // namespace

int main() {
    Tray tray;
    if (sd_bus_open_user(&tray.bus) < 0) {
        std::fprintf(stderr, "stand_in_tray: no session bus\n");
        return 1;
    }
    // The object is in place before the name is requested, so whoever sees the name can call it at
    // once.
    sd_bus_add_object_vtable(tray.bus, nullptr, "/StatusNotifierWatcher",
                             "org.kde.StatusNotifierWatcher", kWatcher, &tray);
    // With no flags the request neither queues nor replaces an owner, so it fails if another
    // watcher has the name.
    if (sd_bus_request_name(tray.bus, "org.kde.StatusNotifierWatcher", 0) < 0) {
        std::fprintf(stderr, "stand_in_tray: cannot own the name\n");
        return 1;
    }
    Say("ready");
    std::string pending;
    for (;;) {
        // Messages that came in during a blocking call in Command wait in sd-bus's own queue,
        // where poll cannot see them, so the queue is emptied before sleeping.
        while (sd_bus_process(tray.bus, nullptr) > 0) {
        }
        sd_bus_flush(tray.bus);
        pollfd fds[2] = {{sd_bus_get_fd(tray.bus), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // A closed input may show as POLLHUP alone; read then returns 0 and the loop ends.
        if ((fds[1].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buffer[512];
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got <= 0) break;  // the test has gone
        // A read may end in mid-line: after "tool" and then "tip\nlab", Command gets "tooltip" and
        // "lab" waits for its line feed.
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            Command(tray, pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    sd_bus_flush_close_unref(tray.bus);
    return 0;
}
