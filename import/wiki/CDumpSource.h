#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// Thrown by the dump readers with a German text for the user.
class CWikiError : public std::runtime_error
{
public:
    explicit CWikiError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    const QString& Message() const { return m_message; }

private:
    QString m_message;
};

// The bytes of a dump file as a stream: plain XML, or bzip2 (recognised by its signature, not by
// the name) with any number of concatenated streams, as the multistream dumps are. Memory stays
// at a few buffers whatever the size of the file. Packed data is decoded on a thread of its own,
// a few buffers ahead of the reader, so that decoding and reading add up to the slower of the
// two; that thread touches nothing but this object's buffers.
class CDumpSource
{
public:
    // Throws CWikiError when the file cannot be opened.
    explicit CDumpSource(const QString& path);
    ~CDumpSource();
    CDumpSource(const CDumpSource&) = delete;
    CDumpSource& operator=(const CDumpSource&) = delete;

    // Up to `capacity` bytes into `buffer`; 0 at the end. Throws CWikiError on a read error, on
    // damaged compressed data and on a compressed file that ends inside a stream.
    size_t Read(char* buffer, size_t capacity);

    bool Compressed() const { return m_compressed; }

    // How far the file itself has been read, for progress.
    qint64 FilePosition() const { return m_filePosition.load(); }

    qint64 FileSize() const { return m_fileSize; }

private:
    struct Bz2State;

    struct FileClose
    {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    struct Decoded
    {
        std::string bytes;
        std::exception_ptr error;
    };

    size_t ReadRaw(char* buffer, size_t capacity);
    size_t ReadCompressed(char* buffer, size_t capacity);
    size_t TakeDecoded(char* buffer, size_t capacity);
    void DecodeAhead();
    bool RefillInput();

    QString m_path;
    std::unique_ptr<std::FILE, FileClose> m_file;
    std::unique_ptr<Bz2State> m_bz2;
    std::string m_input;
    size_t m_inputStart = 0;
    size_t m_inputEnd = 0;
    bool m_compressed = false;
    bool m_fileEnded = false;
    std::atomic<qint64> m_filePosition = 0;
    qint64 m_fileSize = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Decoded> m_decoded;
    bool m_stopping = false;
    bool m_decodedAll = false;
    std::string m_current;
    size_t m_currentOffset = 0;
    std::thread m_decoder;
};
