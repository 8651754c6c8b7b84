#include <libusb.h>

#include <cstdio>

#include "device/ports/UsbTransport.h"

namespace platform {

namespace {

std::string Hex4(std::uint16_t v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

class LibusbTransport final : public UsbTransport {
 public:
  LibusbTransport(libusb_context* context, libusb_device_handle* handle, std::uint8_t out,
                  std::uint8_t in, unsigned timeoutMs)
      : context_(context), handle_(handle), out_(out), in_(in), timeoutMs_(timeoutMs) {}
  ~LibusbTransport() override {
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    libusb_exit(context_);
  }
  LibusbTransport(const LibusbTransport&) = delete;
  LibusbTransport& operator=(const LibusbTransport&) = delete;

  bool Send(const std::uint8_t* bytes, std::size_t n, std::string& reason) override {
    int done = 0;
    const int rc = libusb_bulk_transfer(handle_, out_, const_cast<unsigned char*>(bytes),
                                        static_cast<int>(n), &done, timeoutMs_);
    if (rc == 0 && done == static_cast<int>(n)) return true;
    return Failed(rc, reason);
  }

  bool Receive(std::uint8_t* bytes, std::size_t capacity, std::size_t& got,
               std::string& reason) override {
    int done = 0;
    got = 0;
    const int rc =
        libusb_bulk_transfer(handle_, in_, bytes, static_cast<int>(capacity), &done, timeoutMs_);
    if (rc == 0) {
      got = static_cast<std::size_t>(done);
      return true;
    }
    return Failed(rc, reason);
  }

  bool Gone() const override { return gone_; }

 private:
  bool Failed(int rc, std::string& reason) {
    if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
    if (rc == LIBUSB_ERROR_TIMEOUT)
      reason = "no answer within " + std::to_string(timeoutMs_) + " ms";
    else if (rc == 0)
      reason = "short transfer";
    else
      reason = libusb_strerror(static_cast<libusb_error>(rc));
    return false;
  }

  libusb_context* context_;
  libusb_device_handle* handle_;
  std::uint8_t out_, in_;
  unsigned timeoutMs_;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<UsbTransport> OpenLibusbTransport(std::uint16_t vendor, std::uint16_t product,
                                                  const std::optional<UsbLocation>& location,
                                                  std::uint8_t outEndpoint, std::uint8_t inEndpoint,
                                                  unsigned timeoutMs, std::string& reason) {
  libusb_context* context = nullptr;
  if (const int rc = libusb_init(&context); rc != 0) {
    reason = libusb_strerror(static_cast<libusb_error>(rc));
    return nullptr;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  libusb_device* found = nullptr;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0 || d.idVendor != vendor ||
        d.idProduct != product)
      continue;
    if (location && (libusb_get_bus_number(list[i]) != location->bus ||
                     libusb_get_device_address(list[i]) != location->address))
      continue;
    found = list[i];
    break;
  }
  libusb_device_handle* handle = nullptr;
  int rc = 0;
  if (found) rc = libusb_open(found, &handle);
  if (count >= 0) libusb_free_device_list(list, 1);
  const std::string id = Hex4(vendor) + ":" + Hex4(product);
  if (!found) {
    reason = location ? "no device " + id + " at bus " + std::to_string(location->bus) +
                            " address " + std::to_string(location->address)
                      : "no device " + id + " is connected";
    libusb_exit(context);
    return nullptr;
  }
  if (rc != 0) {
    reason = std::string(libusb_strerror(static_cast<libusb_error>(rc))) +
             (rc == LIBUSB_ERROR_ACCESS ? " (is the udev rule installed?)" : "");
    libusb_exit(context);
    return nullptr;
  }
  libusb_set_auto_detach_kernel_driver(handle, 1);
  if (rc = libusb_claim_interface(handle, 0); rc != 0) {
    reason = libusb_strerror(static_cast<libusb_error>(rc));
    libusb_close(handle);
    libusb_exit(context);
    return nullptr;
  }
  return std::make_unique<LibusbTransport>(context, handle, outEndpoint, inEndpoint, timeoutMs);
}

}  // namespace platform
