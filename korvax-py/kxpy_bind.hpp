// Binding layer: argument parsing and conversion, borrows, lock release and error mapping
// between the interpreter and the core. Only korvax-py includes Python.h.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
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

// ---- argument parsing -------------------------------------------------------------

// A function's parameters: all positional-or-keyword, the first `required` without default.
struct Params {
  const char* fname;             // as shown in error messages, e.g. "Scene.add_path"
  const char* const* names;
  int count;
  int required;
};

// Sorts fastcall arguments into `out[0..count)` (borrowed; nullptr when omitted). Raises
// TypeError in the interpreter's usual wording for missing, duplicate, unknown or surplus
// arguments.
bool parse_args(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out);
// The same for a tuple and a keyword dict (constructors).
bool parse_tuple_args(const Params& p, PyObject* args, PyObject* kwargs, PyObject** out);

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

 private:
  friend bool convert(PyObject* o, F64View& out);
  Py_buffer view_{};
  bool held_ = false;
  F64Data copy_;
  const double* data_ = nullptr;
  std::size_t size_ = 0;
};
bool convert(PyObject* o, F64View& out);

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

// Converts one parsed argument; an omitted argument (nullptr) keeps `out`'s default.
template <class T>
bool arg(PyObject* o, const char* name, T& out) {
  if (o == nullptr) return true;
  if (convert(o, out)) return true;
  prefix_type_error(name);
  return false;
}

// ---- results ----------------------------------------------------------------------

PyObject* none();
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

// Declares a fastcall function or method.
#define KXPY_FASTCALL(fn) \
  reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)), METH_FASTCALL | METH_KEYWORDS

}  // namespace kxpy
