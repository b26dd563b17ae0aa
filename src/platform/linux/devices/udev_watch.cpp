/*
 * Finds the input event and hidraw nodes through libudev and reports their coming and going.
 * CreateUdevWatch sets up the context and a monitor, and the UdevWatch it returns lists what
 * exists in Present and drains the monitor in Changes. Both pass each udev device through
 * Describe, which builds a DeviceNode from the device and its sysfs parents; removals are the
 * exception and carry just a syspath. The monitor is already receiving when Present can first be
 * called, so a node that appears during the listing is not lost, though it may be reported twice.
 */
#include <libudev.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/devices/node_watch.h"

namespace platform {

namespace {

// A missing attribute gives 0, and a longer number keeps its low 16 bits.
std::uint16_t Hex(const char* text) {
    return text != nullptr ? static_cast<std::uint16_t>(std::strtoul(text, nullptr, 16)) : 0;
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// HID_ID is "BUS:VENDOR:PRODUCT" in hex, 0003:000005F3:000000FF.
void ReadHidId(const char* id, DeviceNode& node) {
    std::string text = Text(id);
    std::size_t first = text.find(':');
    // In 0003:000005F3:000000FF the colons are at 4 and 13, so the vendor is the 8 characters from
    // 5, 0x05F3. Without a colon, first + 1 wraps to 0 and this search fails as well.
    std::size_t second = text.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return;
    node.vendor = Hex(text.substr(first + 1, second - first - 1).c_str());
    node.product = Hex(text.substr(second + 1).c_str());
}

// What the node says about its device, read from its parents in sysfs.
std::optional<DeviceNode> Describe(udev_device* device) {
    const char* devnode = udev_device_get_devnode(device);
    const char* subsystem = udev_device_get_subsystem(device);
    const char* sysname = udev_device_get_sysname(device);
    if (devnode == nullptr || subsystem == nullptr || sysname == nullptr) return std::nullopt;
    DeviceNode node;
    node.devnode = devnode;
    node.syspath = udev_device_get_syspath(device);
    // A parent is owned by `device` and must not be unreferenced here. It goes away with the
    // child, which is why everything kept from it is copied into strings.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    if (std::string(subsystem) == "hidraw") {
        node.kind = DeviceNode::Kind::kHidraw;
        if (hid == nullptr) return std::nullopt;
        ReadHidId(udev_device_get_property_value(hid, "HID_ID"), node);
        node.name = Text(udev_device_get_property_value(hid, "HID_NAME"));
    } else if (std::string(subsystem) == "input" && std::string(sysname).starts_with("event")) {
        // The ids sit on the event node's input parent, not on the node itself.
        udev_device* input =
            udev_device_get_parent_with_subsystem_devtype(device, "input", nullptr);
        if (input == nullptr) return std::nullopt;
        node.vendor = Hex(udev_device_get_sysattr_value(input, "id/vendor"));
        node.product = Hex(udev_device_get_sysattr_value(input, "id/product"));
        node.name = Text(udev_device_get_sysattr_value(input, "name"));
        node.deviceKey = udev_device_get_syspath(input);
    } else {
        return std::nullopt;
    }
    if (hid != nullptr) {
        // The key is overwritten from narrow to wide: input device, then HID device, then USB
        // device. The widest one found wins, so all the nodes of one USB device share a key.
        node.deviceKey = udev_device_get_syspath(hid);
        // This has to run before the USB step below, while deviceKey is still the HID device's
        // path.
        node.hid = ReadHidDescriptor(node.deviceKey);  // which collections, numbered or not
    }
    if (udev_device* usbInterface =
            udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface")) {
        if (const char* number = udev_device_get_sysattr_value(usbInterface, "bInterfaceNumber")) {
            // The attribute is hexadecimal: "0a" is interface 10.
            node.interface = Hex(number);
        }
    }
    if (udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
        node.deviceKey = udev_device_get_syspath(usb);
    }
    return node;
}

// Where udevd runs, its events come once it has given the user access; elsewhere the kernel's.
bool UdevdRuns() { return ::access("/run/udev/control", F_OK) == 0; }

// Takes over one reference each to the context and the monitor and drops them when destroyed.
class UdevWatch final : public NodeWatch {
  public:
    UdevWatch(udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
    ~UdevWatch() override {
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }

    std::vector<DeviceNode> Present() override {
        std::vector<DeviceNode> nodes;
        udev_enumerate* enumerate = udev_enumerate_new(udev_);
        udev_enumerate_add_match_subsystem(enumerate, "input");
        udev_enumerate_add_match_subsystem(enumerate, "hidraw");
        // A node that udevd has not set up yet has neither its access rule nor its properties;
        // its add event follows once it has them.
        if (UdevdRuns()) udev_enumerate_add_match_is_initialized(enumerate);
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* device =
                udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
            // The device may have gone since the scan.
            if (device == nullptr) continue;
            if (auto node = Describe(device)) nodes.push_back(*node);
            udev_device_unref(device);
        }
        // The list entries belong to the enumeration, so it is released after the loop.
        udev_enumerate_unref(enumerate);
        return nodes;
    }

    int Fd() const override { return udev_monitor_get_fd(monitor_); }

    std::vector<NodeChange> Changes() override {
        std::vector<NodeChange> changes;
        // The monitor's socket does not block, so a null device ends the loop once the queue is
        // empty.
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            std::string action = Text(udev_device_get_action(device));
            // A change (`udevadm trigger`, a rule applied again) may have given access to a node
            // that could not be opened: it is announced again.
            if (action == "add" || action == "change") {
                if (auto node = Describe(device)) changes.push_back({true, *node});
            } else if (action == "remove") {
                DeviceNode node;
                // The sysfs entries may be gone by now, so Describe is not used; the syspath is
                // what ties the removal to a node announced earlier.
                node.syspath = udev_device_get_syspath(device);
                changes.push_back({false, node});
            }
            udev_device_unref(device);
        }
        return changes;
    }

  private:
    udev* udev_;
    udev_monitor* monitor_;
};

}  // namespace

std::unique_ptr<NodeWatch> CreateUdevWatch(std::string* error) {
    udev* context = udev_new();
    if (context == nullptr) {
        *error = "udev is not available";
        return nullptr;
    }
    const char* source = UdevdRuns() ? "udev" : "kernel";
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
    // The null test must come first, and the filters are in place before receiving starts, so that
    // events of other subsystems do not queue up.
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "input", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        *error = "cannot watch udev for devices coming and going";
        if (monitor != nullptr) udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    // From here the watch owns both references; the failure paths above release them themselves.
    return std::make_unique<UdevWatch>(context, monitor);
}

}  // namespace platform
