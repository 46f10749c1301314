#include "core/TerminalOutput.h"

#include <cstdio>

namespace {

void Write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

namespace TerminalOutput {

void Out(const QString& text) {
    Write(stdout, text.toUtf8());
}

void Prompt(const QString& text) {
    Write(stderr, text.toUtf8());
}

void Error(const QString& line) {
    Write(stderr, line.toUtf8() + '\n');
}

} // namespace TerminalOutput
