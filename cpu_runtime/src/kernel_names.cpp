// Kernel names for the trace, from the symbols the executable exports.
#include "trace.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include <cxxabi.h>
#include <dlfcn.h>

namespace cpu_runtime {
namespace {

// "void ns::k<int, 2>(float*, int)" -> "ns::k<int,2>": the parameter list,
// the return type a template instance carries, and spaces dropped, so that
// the name is one field of the line.
std::string strip_signature(const std::string& signature)
{
    std::string name = signature;
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') {
                ++depth;
            } else if (name[i] == '(' && --depth == 0) {
                name.resize(i);
                break;
            }
        }
    }
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<' || c == '(')
            ++depth;
        else if (c == '>' || c == ')')
            --depth;
        else if (c == ' ' && depth == 0)
            start = i + 1;
    }
    name.erase(0, start);
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
}

std::string look_up(const void* address)
{
    Dl_info info{};
    // Only a symbol that starts at the address names it: a kernel that is not
    // exported must not take the name of the function around or before it.
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr || info.dli_saddr != address)
        return "?";
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    const std::string name = strip_signature(status == 0 && demangled != nullptr ? demangled : info.dli_sname);
    std::free(demangled);
    return name.empty() ? "?" : name;
}

}  // namespace

std::string kernel_name(const void* address)
{
    static std::mutex* const mutex = new std::mutex;
    static std::map<const void*, std::string>* const known = new std::map<const void*, std::string>;
    std::lock_guard<std::mutex> lock(*mutex);
    const auto found = known->find(address);
    if (found != known->end())
        return found->second;
    return known->emplace(address, look_up(address)).first->second;
}

}  // namespace cpu_runtime
