#pragma once

#include <QString>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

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
// at one input and one output buffer whatever the size of the file.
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
    qint64 FilePosition() const { return m_filePosition; }

    qint64 FileSize() const { return m_fileSize; }

private:
    struct Bz2State;

    struct FileClose
    {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    size_t ReadRaw(char* buffer, size_t capacity);
    size_t ReadCompressed(char* buffer, size_t capacity);
    bool RefillInput();

    QString m_path;
    std::unique_ptr<std::FILE, FileClose> m_file;
    std::unique_ptr<Bz2State> m_bz2;
    std::string m_input;
    size_t m_inputStart = 0;
    size_t m_inputEnd = 0;
    bool m_compressed = false;
    bool m_fileEnded = false;
    qint64 m_filePosition = 0;
    qint64 m_fileSize = 0;
};
