/*
 * Collects what is written to a temporary C stream and returns it as text, closing the stream at
 * the end.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

/// A temporary stream that a command writes to, read back as text.
class TCapture {
public:
    TCapture() : file_(std::tmpfile()) {}
    ~TCapture() {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    // A copy would close the same stream twice.
    TCapture(const TCapture&) = delete;
    TCapture& operator=(const TCapture&) = delete;

    std::FILE* Stream() const { return file_; }
    QString Text() const {
        // C streams need a flush or reposition between writing and reading.
        std::fflush(file_);
        std::rewind(file_);
        QByteArray bytes;
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file_))
            bytes.append(buffer, static_cast<qsizetype>(got));
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE* file_;
};
