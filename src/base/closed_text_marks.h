#pragma once
// Marks on kept texts that are known to be closed: no text code begins in them and none, nor a
// stored control sequence, runs on past their end into a text joined after them. The expansion
// of such a text followed by anything is the text, then the expansion of what follows, so a
// command that joins a kept text with more and expands the join ("A = A + B") may add to the
// text where it lies without reading it again. Finding that out means looking through the whole
// text; the mark keeps the answer while the text stays as it was.
//
// A mark names the text object, the address, length and room of its bytes, and is good until
// the text is changed. Whoever changes a kept text other than by an append that marks its
// result again forgets its mark (forgetTextMark), or every mark when it cannot say which texts
// it changed (forgetAllTextMarks); a record that holds kept texts carries a TextMarksGuard, so
// that copying or moving another record over it, or destroying it, forgets them all.

#include <string>

void markTextClosed(const std::string& text);
bool isTextMarkedClosed(const std::string& text);
void forgetTextMark(const std::string& text);
// Safe from any thread (a table reader's): it only moves a counter every mark is checked against.
void forgetAllTextMarks();

struct TextMarksGuard {
    TextMarksGuard() = default;
    TextMarksGuard(const TextMarksGuard&) noexcept {}
    TextMarksGuard(TextMarksGuard&&) noexcept {}
    TextMarksGuard& operator=(const TextMarksGuard&) noexcept {
        forgetAllTextMarks();
        return *this;
    }
    TextMarksGuard& operator=(TextMarksGuard&&) noexcept {
        forgetAllTextMarks();
        return *this;
    }
    ~TextMarksGuard() { forgetAllTextMarks(); }
};
