// Random-access byte sources: the loader and the probe read files through
// this seam, so the same parsing code serves files and in-memory bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrova {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to n bytes from offset into dst; returns how many were copied
  // (fewer at the end of the source, 0 past it or on a read error).
  virtual std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) = 0;
  // Total size in bytes.
  virtual uint64_t size() const = 0;
};

// A file opened for reading as raw bytes; closed by the destructor.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(const std::string& path);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override;
  uint64_t size() const override { return size_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
};

// Bytes held by the caller, who keeps them alive while the source is used.
class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t readAt(uint64_t offset, uint8_t* dst, std::size_t n) override;
  uint64_t size() const override { return size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
};

}  // namespace kestrova
