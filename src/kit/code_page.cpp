#include "kit/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace {

std::string iconvName(int codePage) {
    switch (codePage) {
        case 65001: return "UTF-8";
        case 932: return "CP932";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        case 20127: return "ASCII";
        case 28591: return "ISO-8859-1";
        default: return "CP" + std::to_string(codePage);
    }
}

class Converter {
public:
    Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

bool kitIsCodePageSupported(int codePage) {
    return Converter("UTF-16LE", iconvName(codePage)).ok();
}

std::u16string kitMultiByteToWide(int codePage, std::string_view bytes) {
    std::u16string out;
    Converter conv("UTF-16LE", iconvName(codePage));
    if (!conv.ok()) return out;
    const char16_t replacement = codePage == 932 ? u'\u30FB' : u'\uFFFD';
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char16_t buffer[256];
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, (sizeof buffer - outLeft) / 2);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An undefined or cut-off sequence: one replacement, then go on after its first byte.
            out.push_back(replacement);
            ++in;
            --inLeft;
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string kitWideToMultiByte(int codePage, std::u16string_view text) {
    std::string out;
    Converter conv(iconvName(codePage), "UTF-16LE");
    if (!conv.ok()) return out;
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    std::size_t inLeft = text.size() * 2;
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A character the code page lacks (or half a surrogate pair): "?" in its place.
            const auto unit = static_cast<char16_t>(static_cast<unsigned char>(in[0]) | (in[1] << 8));
            const bool pair = unit >= 0xD800 && unit < 0xDC00 && inLeft >= 4;
            out.push_back('?');
            in += pair ? 4 : 2;
            inLeft -= pair ? 4 : 2;
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}
