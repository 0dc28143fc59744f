// Binding layer: declarations of host callables, argument parsing and conversion, borrows,
// the lock and error mapping between interpreter and core; only korvax-py includes Python.h.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "korvax-core/result.hpp"
#include "korvax-core/scene.hpp"

namespace kxpy {

// ---- references -------------------------------------------------------------------

// An owned reference, released on destruction.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* p) : p_(p) {}  // steals
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  PyObject* release() {
    PyObject* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// ---- declarations -----------------------------------------------------------------
//
// Every host function, method and constructor is declared once, beside its body, by one
// constexpr record: its name, its parameters (an optional one with its default as the
// signature shows it) and the free text of its docstring. Everything else is derived from
// that record: the parser's parameter list and counts, the docstring's first lines
// "name(params)\n--\n\n" from which the interpreter reads the text signature, the method
// table entry, and access to each parsed argument by a name the compiler checks against
// the declaration. A new Scene method takes three pieces, all in the file of its body:
//
//   // 1. The declaration. Module functions use function("name", ...), the class itself
//   //    constructor("Scene", ...); a callable without parameters passes {}.
//   constexpr auto kToPng = method(
//       "Scene.to_png", {{"dpi", "200.0"}, {"transparent", "False"}},
//       "Render the scene at dpi ...");
//
//   // 2. The body parses into Args and reads each argument by its declared name; a name
//   //    the declaration lacks does not compile.
//   KXPY_SCENE_METHOD(scene_to_png) {
//     Args<kToPng> a;
//     if (!a.parse(args, nargs, kwnames)) return nullptr;
//     double dpi = 200.0;
//     bool transparent = false;
//     if (!arg(a["dpi"], dpi) || !arg(a["transparent"], transparent)) return nullptr;
//     ...
//   }
//
//   // 3. The method table entry. It is declared in kxpy_scene.hpp (kxpy_functions.hpp for
//   //    module functions) and listed in scene_methods (module_functions) at its place in
//   //    the registration order.
//   constexpr Entry scene_to_png_entry = entry<kToPng>(scene_to_png);

// One parameter, positional or keyword. Required parameters come first.
struct Param {
  const char* name;
  const char* shown_default = nullptr;  // as the signature shows it; nullptr when required

  // A bare name declares a required parameter.
  constexpr Param(const char* n) : name(n) {}
  constexpr Param(const char* n, const char* shown) : name(n), shown_default(shown) {}
};

// What the parser needs of a declaration.
struct Params {
  const char* fname;  // as error messages name the callable, e.g. "Scene.add_path"
  const Param* list;
  int count;
  int required;
};

enum class Callable { function, method, constructor };

// Reached only while a declaration or an argument name is checked at compile time: calling
// one of these (never defined) is what stops the compile, and its name says why.
void declared_parameter_names_must_be_unique();
void required_parameters_must_come_before_optional_ones();
void only_method_names_are_qualified_by_a_class();
void no_declared_parameter_has_this_name();

template <std::size_t N>
struct Declaration {
  Callable kind;
  const char* qualname;  // "nice_ticks", "Scene.add_path"; the class name for a constructor
  std::array<Param, N> params;
  const char* doc;  // the docstring after its signature line

  // The registered name: a method's without its class.
  constexpr const char* name() const {
    const char* n = qualname;
    for (const char* c = qualname; *c != '\0'; ++c) {
      if (*c == '.') n = c + 1;
    }
    return n;
  }

  constexpr int required() const {
    std::size_t r = 0;
    while (r < N && params[r].shown_default == nullptr) ++r;
    return static_cast<int>(r);
  }

  consteval std::size_t index(std::string_view param) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (param == params[i].name) return i;
    }
    no_declared_parameter_has_this_name();
    return N;
  }

  constexpr Params parser() const {
    return {qualname, params.data(), static_cast<int>(N), required()};
  }

  // Writes the docstring to `out` (anything with put(const char*)).
  template <class Out>
  constexpr void write_docstring(Out& out) const {
    out.put(name());
    out.put("(");
    const char* sep = "";
    if (kind == Callable::method) {
      out.put("$self");
      sep = ", ";
    }
    for (const Param& p : params) {
      out.put(sep);
      out.put(p.name);
      if (p.shown_default != nullptr) {
        out.put("=");
        out.put(p.shown_default);
      }
      sep = ", ";
    }
    out.put(")\n--\n\n");
    out.put(doc);
  }
};

// The empty parameter list, written {}.
struct NoParams {};

// Returns `d` once it is a declaration the interpreter could have written itself.
template <std::size_t N>
consteval Declaration<N> checked(const Declaration<N>& d) {
  bool optional_seen = false;
  for (std::size_t i = 0; i < N; ++i) {
    if (d.params[i].shown_default != nullptr) {
      optional_seen = true;
    } else if (optional_seen) {
      required_parameters_must_come_before_optional_ones();
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(d.params[i].name) == d.params[j].name) {
        declared_parameter_names_must_be_unique();
      }
    }
  }
  if ((d.kind == Callable::method) == (d.name() == d.qualname)) {
    only_method_names_are_qualified_by_a_class();
  }
  return d;
}

// A module function: function("name", {"a", {"b", "1.0"}}, "Docstring text.").
template <std::size_t N>
consteval Declaration<N> function(const char* name, const Param (&params)[N], const char* doc) {
  return checked(Declaration<N>{Callable::function, name, std::to_array(params), doc});
}
consteval Declaration<0> function(const char* name, NoParams, const char* doc) {
  return checked(Declaration<0>{Callable::function, name, {}, doc});
}

// A method, named with its class: method("Scene.name", {...}, "Docstring text.").
template <std::size_t N>
consteval Declaration<N> method(const char* qualname, const Param (&params)[N], const char* doc) {
  return checked(Declaration<N>{Callable::method, qualname, std::to_array(params), doc});
}
consteval Declaration<0> method(const char* qualname, NoParams, const char* doc) {
  return checked(Declaration<0>{Callable::method, qualname, {}, doc});
}

// A class's constructor, whose docstring is the class's.
template <std::size_t N>
consteval Declaration<N> constructor(const char* cls, const Param (&params)[N], const char* doc) {
  return checked(Declaration<N>{Callable::constructor, cls, std::to_array(params), doc});
}

// Docstrings are built at compile time: measured by one pass over the declaration,
// written by a second into an array of that size.
struct TextLength {
  std::size_t n = 0;
  constexpr void put(const char* s) {
    while (*s++ != '\0') ++n;
  }
};

template <std::size_t Size>
struct TextBuffer {
  std::array<char, Size> chars{};  // the last stays the terminating NUL
  std::size_t n = 0;
  constexpr void put(const char* s) {
    while (*s != '\0') chars[n++] = *s++;
  }
};

template <const auto& D>
constexpr std::size_t docstring_size() {
  TextLength len;
  D.write_docstring(len);
  return len.n + 1;
}

template <const auto& D>
constexpr std::array<char, docstring_size<D>()> docstring_text() {
  TextBuffer<docstring_size<D>()> text;
  D.write_docstring(text);
  return text.chars;
}

template <const auto& D>
inline constexpr std::array<char, docstring_size<D>()> kDocstring = docstring_text<D>();

// The docstring of the callable declared by D, in static storage.
template <const auto& D>
constexpr const char* docstring() {
  return kDocstring<D>.data();
}

// ---- argument parsing -------------------------------------------------------------

// Sorts fastcall arguments into `out[0..count)` (borrowed; nullptr when omitted). Raises
// TypeError in the interpreter's usual wording for missing, duplicate, unknown or surplus
// arguments.
bool parse_args(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out);
// The same for a tuple and a keyword dict (constructors).
bool parse_tuple_args(const Params& p, PyObject* args, PyObject* kwargs, PyObject** out);

// One parsed argument: the object passed (borrowed; nullptr when omitted) and its name.
struct Arg {
  PyObject* object;
  const char* name;
};

// A parameter of declaration D named by a string literal, resolved to its position at
// compile time: a name D does not declare is a compile error.
template <const auto& D>
struct ParamName {
  std::size_t index;
  consteval ParamName(const char* name) : index(D.index(name)) {}
};

// The arguments of one call of the callable declared by D.
template <const auto& D>
class Args {
 public:
  // Keyword values follow the positional ones in `args`, so it is passed even when D takes
  // no arguments: an unexpected keyword is then reported, not read through a null pointer.
  bool parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return parse_args(kParser, args, nargs, kwnames, objects_.data());
  }
  bool parse(PyObject* args, PyObject* kwargs) {
    return parse_tuple_args(kParser, args, kwargs, objects_.data());
  }

  Arg operator[](ParamName<D> param) const { return at(param.index); }
  // By position, for a run of parameters read in a loop.
  Arg at(std::size_t i) const { return {objects_[i], D.params[i].name}; }

 private:
  static constexpr Params kParser = D.parser();
  std::array<PyObject*, D.params.size()> objects_{};
};

// ---- method tables ----------------------------------------------------------------

using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// What a method table takes from one declaration and its fastcall body. Entries are defined
// constexpr, so they are set in constant initialisation and the tables in other files, which
// are initialised at load time in no fixed order between files, always read them complete.
struct Entry {
  const char* name;
  FastFn fn;
  const char* doc;
};

template <const auto& D>
constexpr Entry entry(FastFn fn) {
  static_assert(D.kind != Callable::constructor, "a constructor is the class's tp_new");
  return {D.name(), fn, docstring<D>()};
}

// A method table listing `entries` in order, closed by the sentinel. Every entry is a
// fastcall function taking keywords.
template <std::same_as<Entry>... E>
std::array<PyMethodDef, sizeof...(E) + 1> method_table(const E&... entries) {
  return {{{entries.name,
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(entries.fn)),
            METH_FASTCALL | METH_KEYWORDS, entries.doc}...,
           {nullptr, nullptr, 0, nullptr}}};
}

// ---- converters -------------------------------------------------------------------
// Each returns false with an exception set.

// Floats read from a float64 buffer in one block copy, or element by element.
struct F64Data {
  std::vector<double> values;
};

bool convert(PyObject* o, double& out);
bool convert(PyObject* o, float& out);
bool convert(PyObject* o, bool& out);
bool convert(PyObject* o, std::string& out);
bool convert(PyObject* o, kx::Color& out);                  // RGBA tuple of 4 ints
bool convert(PyObject* o, std::array<std::uint8_t, 3>& out);  // RGB tuple of 3 ints
bool convert(PyObject* o, std::vector<kx::Point>& out);     // sequence of (x, y) tuples
bool convert(PyObject* o, std::vector<float>& out);         // sequence of numbers
bool convert(PyObject* o, std::vector<double>& out);        // sequence of numbers
bool convert(PyObject* o, kx::Bytes& out);                  // bytes, bytearray or ints 0..255
bool convert(PyObject* o, std::vector<kx::Color>& out);     // sequence of RGBA tuples
bool convert(PyObject* o, std::vector<std::string>& out);   // sequence (not str) of str
bool convert(PyObject* o, F64Data& out);

// Floats read in place when F64Data would copy the buffer in one block (so no copy at all),
// otherwise converted into an owned list by the F64Data rules. Holds the buffer while alive.
class F64View {
 public:
  F64View() = default;
  F64View(const F64View&) = delete;
  F64View& operator=(const F64View&) = delete;
  ~F64View();
  const double* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const double> span() const { return {data_, size_}; }

 private:
  friend bool convert(PyObject* o, F64View& out);
  Py_buffer view_{};
  bool held_ = false;
  F64Data copy_;
  const double* data_ = nullptr;
  std::size_t size_ = 0;
};
bool convert(PyObject* o, F64View& out);

// The length a sequence announces (0 when it has none). False with the exception set when
// __len__ or __length_hint__ raised; a length past Py_ssize_t becomes MemoryError.
bool length_hint(PyObject* o, Py_ssize_t& out);

bool convert_integer(PyObject* o, long long lo, unsigned long long hi, unsigned long long& bits,
                     bool& negative);

template <class Int>
  requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>)
bool convert(PyObject* o, Int& out) {
  unsigned long long bits = 0;
  bool negative = false;
  if (!convert_integer(o, static_cast<long long>(std::numeric_limits<Int>::min()),
                       static_cast<unsigned long long>(std::numeric_limits<Int>::max()), bits,
                       negative)) {
    return false;
  }
  out = negative ? static_cast<Int>(static_cast<long long>(bits)) : static_cast<Int>(bits);
  return true;
}

// A tuple of exactly N floats.
bool convert_float_tuple(PyObject* o, double* out, Py_ssize_t n);
template <std::size_t N>
bool convert(PyObject* o, std::array<double, N>& out) {
  return convert_float_tuple(o, out.data(), static_cast<Py_ssize_t>(N));
}

// Checks that `o` is a tuple of exactly n items (TypeError / ValueError otherwise).
bool check_tuple_length(PyObject* o, Py_ssize_t n);

// A tuple of exactly N integers, each range-checked.
template <class Int, std::size_t N>
  requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>)
bool convert(PyObject* o, std::array<Int, N>& out) {
  if (!check_tuple_length(o, static_cast<Py_ssize_t>(N))) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!convert(PyTuple_GET_ITEM(o, static_cast<Py_ssize_t>(i)), out[i])) return false;
  }
  return true;
}

// Walks a sequence argument (not a str) item by item, as every list argument is read.
bool for_each_in_sequence(PyObject* o, const std::function<bool(PyObject*)>& item);

// A sequence of items that each convert to T (tuples of floats, tuples of integers, ...).
template <class T>
bool convert(PyObject* o, std::vector<T>& out) {
  out.clear();
  return for_each_in_sequence(o, [&](PyObject* it) {
    T value{};
    if (!convert(it, value)) return false;
    out.push_back(std::move(value));
    return true;
  });
}

template <class T>
bool convert(PyObject* o, std::optional<T>& out) {
  if (o == Py_None) {
    out.reset();
    return true;
  }
  T value{};
  if (!convert(o, value)) return false;
  out = std::move(value);
  return true;
}

// Re-raises a pending TypeError as "argument '{name}': {message}".
void prefix_type_error(const char* name);

// Converts one parsed argument with `conv(object, out)`; an omitted argument keeps `out`'s
// default. A TypeError is re-raised naming the argument.
template <class T, class Conv>
bool arg(Arg a, T& out, Conv&& conv) {
  if (a.object == nullptr) return true;
  if (conv(a.object, out)) return true;
  prefix_type_error(a.name);
  return false;
}

// The same with the converters above.
template <class T>
bool arg(Arg a, T& out) {
  return arg(a, out, [](PyObject* o, T& value) { return convert(o, value); });
}

// ---- results ----------------------------------------------------------------------

PyObject* none();
// A new bytes object holding a copy of the data.
PyObject* bytes_object(std::span<const std::uint8_t> data);
PyObject* bytes_object(std::string_view data);
PyObject* raise_error(const kx::Error& e);
// The exception type for violated internal invariants (a RuntimeError subclass).
PyObject* internal_error_type();
PyObject* raise_internal(const char* message);

// Runs a binding body, turning escaping C++ exceptions into interpreter exceptions:
// allocation failure into MemoryError, anything else into the internal error.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    return raise_internal(e.what());
  } catch (...) {
    return raise_internal("unexpected failure");
  }
}

// ---- borrows and the interpreter lock ----------------------------------------------

// Shared (count > 0) or exclusive (count == -1) use of an object; changed under the lock.
struct BorrowState {
  Py_ssize_t count = 0;
};

class SharedBorrow {
 public:
  SharedBorrow() = default;
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() { release(); }
  // Fails with RuntimeError "Already mutably borrowed" while an exclusive borrow is held.
  bool acquire(BorrowState& state);
  void release();

 private:
  BorrowState* state_ = nullptr;
};

class ExclusiveBorrow {
 public:
  ExclusiveBorrow() = default;
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() { release(); }
  // Fails with RuntimeError "Already borrowed" while any other borrow is held.
  bool acquire(BorrowState& state);
  void release();

 private:
  BorrowState* state_ = nullptr;
};

// Releases the interpreter lock for its lifetime. Nothing inside may touch Python objects.
class AllowThreads {
 public:
  AllowThreads() : saved_(PyEval_SaveThread()) {}
  AllowThreads(const AllowThreads&) = delete;
  AllowThreads& operator=(const AllowThreads&) = delete;
  ~AllowThreads() { PyEval_RestoreThread(saved_); }

 private:
  PyThreadState* saved_;
};

}  // namespace kxpy
