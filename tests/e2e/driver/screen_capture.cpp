/*
 * Copies the primary screen into a memory bitmap, reads the pixels back as 24-bit rows and writes
 * them behind the two BMP headers. Every GDI object and the file sit in an owner that releases
 * them when a step throws. The file is created only after the pixels have been read, so a failed
 * capture leaves an existing file at that path untouched.
 */
#include "screen_capture.h"

#include <windows.h>

#include <vector>

#include "target_window.h"

namespace qiro::e2e {

namespace {

win::UniqueWindowDc screen_dc() {
  win::UniqueWindowDc dc = win::get_window_dc(nullptr);
  if (!dc) throw DriverError("GetDC(NULL) failed");
  return dc;
}

win::UniqueMemoryDc memory_dc(HDC compatible) {
  win::UniqueMemoryDc dc(CreateCompatibleDC(compatible));
  if (!dc) throw DriverError("CreateCompatibleDC failed");
  return dc;
}

// Needs the screen's DC: a fresh memory DC holds a monochrome bitmap, and a bitmap compatible with
// it would lose the colours.
win::UniqueBitmap bitmap_for(HDC compatible, int width, int height) {
  win::UniqueBitmap bitmap(CreateCompatibleBitmap(compatible, width, height));
  if (!bitmap) throw DriverError("CreateCompatibleBitmap failed");
  return bitmap;
}

}  // namespace

void capture_screen_to_bmp(const std::wstring& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const win::UniqueWindowDc screen = screen_dc();
  const HDC screen_handle = screen.get().dc;
  const win::UniqueMemoryDc memory = memory_dc(screen_handle);
  const win::UniqueBitmap bitmap = bitmap_for(screen_handle, width, height);
  BOOL copied = FALSE;
  {
    // The selection must end with this block, because GetDIBits requires that the bitmap is not
    // selected into a DC.
    const win::UniqueSelection selected = win::select_into(memory.get(), bitmap.get());
    copied = BitBlt(memory.get(), 0, 0, width, height, screen_handle, 0, 0, SRCCOPY);
  }
  if (!copied) throw DriverError(last_error_text("BitBlt from the screen"));

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up rows, as BMP files store them
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of 4 bytes: a width of 1366 needs 4098 bytes and takes 4100.
  const DWORD row_bytes = ((static_cast<DWORD>(width) * 3) + 3) & ~3u;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(height));
  // Converts from the screen's own depth to the format in header. Uncompressed 24-bit pixels have
  // no colour table, so the bare header can stand in for a BITMAPINFO.
  if (GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(height), pixels.data(),
                reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS) == 0) {
    throw DriverError("GetDIBits failed");
  }

  BITMAPFILEHEADER file_header{};
  file_header.bfType = 0x4D42;  // "BM"
  // The pixels start right after both headers, at 14 + 40 = 54 bytes.
  file_header.bfOffBits = sizeof file_header + sizeof header;
  file_header.bfSize = file_header.bfOffBits + static_cast<DWORD>(pixels.size());
  const win::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw DriverError(last_error_text("creating the screenshot file"));
  // A short write counts as a failure too, so a truncated picture is not reported as a success.
  const auto write_all = [&](const void* data, DWORD size) {
    DWORD written = 0;
    if (!WriteFile(file.get(), data, size, &written, nullptr) || written != size) {
      throw DriverError(last_error_text("writing the screenshot file"));
    }
  };
  write_all(&file_header, sizeof file_header);
  write_all(&header, sizeof header);
  write_all(pixels.data(), static_cast<DWORD>(pixels.size()));
}

}  // namespace qiro::e2e
