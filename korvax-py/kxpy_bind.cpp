// Binding layer: argument sorting, the conversion rules with their exact messages,
// borrows and error mapping.
#include "korvax-py/kxpy_bind.hpp"

#include <cstring>
#include <string>

namespace kxpy {

// ---- argument parsing -------------------------------------------------------------

namespace {

// Joins quoted names in English: one name gives 'a', two give 'a' and 'b', three or more give 'a',
// 'b', and 'c', with a comma before the final "and".
std::string quoted_list(const std::vector<const char*>& names) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    s += "'";
    s += names[i];
    s += "'";
  }
  return s;
}

// Builds the message from the count of parameters. For example, with 2 required of 3 and 4 given,
// it reads "f() takes from 2 to 3 positional arguments but 4 were given". It always returns false
// so that callers can return it directly.
bool too_many_positional(const Params& p, Py_ssize_t given) {
  std::string takes;
  if (p.required == p.count) {
    takes = std::to_string(p.count);
  } else {
    takes = "from " + std::to_string(p.required) + " to " + std::to_string(p.count);
  }
  PyErr_Format(PyExc_TypeError, "%s() takes %s positional argument%s but %zd %s given", p.fname,
               takes.c_str(), p.count == 1 && p.required == p.count ? "" : "s", given,
               given == 1 ? "was" : "were");
  return false;
}

// Linear search of the parameter names, compared as ASCII against the Unicode key; -1 means the
// name is unknown.
int find_name(const Params& p, PyObject* key) {
  for (int i = 0; i < p.count; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, p.list[i].name) == 0) return i;
  }
  return -1;
}

bool check_missing(const Params& p, PyObject** out) {
  std::vector<const char*> missing;
  for (int i = 0; i < p.required; ++i) {
    if (out[i] == nullptr) missing.push_back(p.list[i].name);
  }
  if (missing.empty()) return true;
  PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", p.fname,
               missing.size(), missing.size() == 1 ? "" : "s", quoted_list(missing).c_str());
  return false;
}

// A non-null slot means a positional or an earlier keyword already filled this parameter, so
// duplicates are caught whichever way they were passed.
bool place_keyword(const Params& p, PyObject* key, PyObject* value, PyObject** out) {
  const int i = find_name(p, key);
  if (i < 0) {
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", p.fname, key);
    return false;
  }
  if (out[i] != nullptr) {
    PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", p.fname,
                 p.list[i].name);
    return false;
  }
  out[i] = value;
  return true;
}

}  // namespace

// Vectorcall convention: the keyword values sit after the positionals in args, at args[nargs + k].
// out needs p.count slots. They are nulled first so check_missing can tell absent arguments apart.
// The pointers are stored as given, with no new references.
bool parse_args(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out) {
  for (int i = 0; i < p.count; ++i) out[i] = nullptr;
  if (nargs > p.count) return too_many_positional(p, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      if (!place_keyword(p, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
  }
  return check_missing(p, out);
}

// The same placement for a positional tuple plus a keyword dict. Dict keys can be any object, so
// non-string keys are rejected before find_name compares them as Unicode.
bool parse_tuple_args(const Params& p, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (int i = 0; i < p.count; ++i) out[i] = nullptr;
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs > p.count) return too_many_positional(p, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", p.fname);
        return false;
      }
      if (!place_keyword(p, key, value, out)) return false;
    }
  }
  return check_missing(p, out);
}

// ---- converters -------------------------------------------------------------------

namespace {

bool cannot_convert(PyObject* o, const char* to) {
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", Py_TYPE(o)->tp_name,
               to);
  return false;
}

bool out_of_range() {
  PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
  return false;
}

bool wrong_length(Py_ssize_t want, Py_ssize_t got) {
  PyErr_Format(PyExc_ValueError, "expected tuple of length %zd, but got tuple of length %zd", want,
               got);
  return false;
}

// A sequence for conversion purposes: not a str, and either passes the interpreter's
// sequence check or is registered as collections.abc.Sequence.
bool check_sequence(PyObject* o) {
  // str is turned away first because it passes the sequence check and would otherwise be split
  // into characters. The collections.abc fallback is imported on every call that reaches it, and
  // an IsInstance result of -1 passes its error through.
  if (PyUnicode_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    return false;
  }
  if (PySequence_Check(o)) return true;
  Ref abc(PyImport_ImportModule("collections.abc"));
  if (!abc) return false;
  Ref seq(PyObject_GetAttrString(abc.get(), "Sequence"));
  if (!seq) return false;
  const int is = PyObject_IsInstance(o, seq.get());
  if (is < 0) return false;
  if (is == 0) return cannot_convert(o, "Sequence");
  return true;
}

// Calls item(PyObject*) for every element of a sequence; lists and tuples are walked
// in place, anything else through its iterator.
template <class F>
bool for_each_item(PyObject* o, F&& item) {
  // Exact lists and tuples are indexed directly. The size is re-read on every pass because an
  // item's conversion can run code that changes the list.
  if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
    // Items of a list may be replaced by item conversions (__float__ can run code), so
    // hold a reference to each while it is converted.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(o); ++i) {
      PyObject* it = PySequence_Fast_GET_ITEM(o, i);
      Py_INCREF(it);
      const bool ok = item(it);
      Py_DECREF(it);
      if (!ok) return false;
    }
    return true;
  }
  Ref iter(PyObject_GetIter(o));
  if (!iter) return false;
  for (;;) {
    Ref it(PyIter_Next(iter.get()));
    // A null from PyIter_Next is either the end of iteration or an error; only the error case
    // leaves an exception set.
    if (!it) return !PyErr_Occurred();
    if (!item(it.get())) return false;
  }
}

}  // namespace

// PyObject_LengthHint falls back to 0 when the object gives no hint and returns -1 on error.
// OverflowError is recast as MemoryError; every other error passes through unchanged, and out is
// set to 0 on failure.
bool length_hint(PyObject* o, Py_ssize_t& out) {
  out = PyObject_LengthHint(o, 0);
  if (out >= 0) return true;
  out = 0;
  // A length past Py_ssize_t can never be held; anything else __len__ or __length_hint__
  // raised (ValueError, KeyboardInterrupt, MemoryError...) is the caller's to see.
  if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
    PyErr_SetString(PyExc_MemoryError, "sequence is too long to convert");
  }
  return false;
}

namespace {

// Reserves room for the length a sequence announces. A length that could never be held
// (beyond the address space, or more memory than there is) fails at once with MemoryError
// rather than converting items for hours first.
template <class T>
bool reserve_for(PyObject* o, std::vector<T>& out) {
  Py_ssize_t n = 0;
  if (!length_hint(o, n)) return false;
  // reserve can throw both length_error and bad_alloc, and catching std::exception maps each to
  // MemoryError.
  try {
    out.reserve(static_cast<std::size_t>(n));
  } catch (const std::exception&) {
    PyErr_Format(PyExc_MemoryError, "cannot hold a sequence of %zd items", n);
    return false;
  }
  return true;
}

// Converts every item of a sequence (not a str) with `item`, appending to `out`.
template <class T, class F>
bool convert_items(PyObject* o, std::vector<T>& out, F&& item) {
  // A non-sequence fails before out is cleared, so out keeps its old contents. A failure partway
  // through the items leaves out partly filled.
  if (!check_sequence(o)) return false;
  out.clear();
  if (!reserve_for(o, out)) return false;
  return for_each_item(o, [&](PyObject* it) {
    T value{};
    if (!item(it, value)) return false;
    out.push_back(std::move(value));
    return true;
  });
}

// Each item goes through the double conversion and is then cast to T, so float lists are narrowed
// one item at a time.
template <class T>
bool convert_number_list(PyObject* o, std::vector<T>& out) {
  return convert_items(o, out, [](PyObject* it, T& value) {
    double v = 0.0;
    if (!convert(it, v)) return false;
    value = static_cast<T>(v);
    return true;
  });
}

bool convert_byte(PyObject* o, std::uint8_t& out) { return convert(o, out); }

// Matches by type name, so numpy need not be imported; both spellings of the bool scalar's name
// are accepted.
bool is_numpy_bool(PyObject* o) {
  const char* name = Py_TYPE(o)->tp_name;
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

// Copies the byte at the lowest address of the value 1; it reads 1 only on a little-endian host.
bool little_endian_host() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// A format that reads as a native 8-byte float: "d", optionally after a byte-order
// prefix. A prefix naming the other byte order is not native: copying those bytes
// would give wrong values, so such buffers take the element path, which the exporter
// converts correctly.
bool native_double_format(const char* fmt) {
  if (fmt == nullptr) return false;
  if (std::strcmp(fmt, "d") == 0) return true;
  if (std::strlen(fmt) != 2 || fmt[1] != 'd') return false;
  // For example, "<d" is native only on a little-endian host and ">d" only on a big-endian one,
  // while "@d" and "=d" always are.
  switch (fmt[0]) {
    case '@':
    case '=':
      return true;
    case '<':
      return little_endian_host();
    case '>':
    case '!':
      return !little_endian_host();
    default:
      return false;
  }
}

// A buffer F64Data copies in one block: native 8-byte floats, aligned, 1-D, C-contiguous.
bool block_double_buffer(const Py_buffer& view) {
  // view.buf is reinterpreted as const double*, which is why 8-byte alignment is required;
  // view.len counts bytes, so callers divide it by 8 to get the element count.
  return view.itemsize == 8 && native_double_format(view.format) &&
         reinterpret_cast<std::uintptr_t>(view.buf) % 8 == 0 && view.ndim == 1 &&
         PyBuffer_IsContiguous(&view, 'C');
}

}  // namespace

// Exact floats are read directly. Anything else goes through PyFloat_AsDouble, which can call
// __float__ or __index__. Since -1.0 is a legitimate value, only PyErr_Occurred distinguishes a
// failure.
bool convert(PyObject* o, double& out) {
  if (PyFloat_CheckExact(o)) {
    out = PyFloat_AS_DOUBLE(o);
    return true;
  }
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool convert(PyObject* o, float& out) {
  double v = 0.0;
  if (!convert(o, v)) return false;
  out = static_cast<float>(v);
  return true;
}

// Only Python bool and the numpy bool scalar are accepted; ints and other truthy objects are
// rejected instead of being tested for truth.
bool convert(PyObject* o, bool& out) {
  if (PyBool_Check(o)) {
    out = (o == Py_True);
    return true;
  }
  if (is_numpy_bool(o)) {
    const int t = PyObject_IsTrue(o);
    if (t < 0) return false;
    out = t != 0;
    return true;
  }
  return cannot_convert(o, "bool");
}

bool convert(PyObject* o, std::string& out) {
  if (!PyUnicode_Check(o)) return cannot_convert(o, "str");
  Py_ssize_t n = 0;
  // UTF-8 encoding can fail, for example on lone surrogates, and that error is left set.
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (s == nullptr) return false;
  out.assign(s, static_cast<std::size_t>(n));
  return true;
}

// PyNumber_Index takes ints and objects with __index__ but rejects floats. The result comes back
// as raw bits plus a sign flag. Values above the long long range take the unsigned path and are
// checked against hi. A negative value is checked against lo and stored in two's complement: with
// lo = 0, -1 is out of range, while with a negative lo, -5 yields bits 2^64 - 5 with negative set.
bool convert_integer(PyObject* o, long long lo, unsigned long long hi, unsigned long long& bits,
                     bool& negative) {
  Ref idx(PyNumber_Index(o));
  if (!idx) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(idx.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) return false;
  if (overflow < 0) return out_of_range();
  if (overflow > 0) {
    const unsigned long long u = PyLong_AsUnsignedLongLong(idx.get());
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      return out_of_range();
    }
    if (u > hi) return out_of_range();
    bits = u;
    negative = false;
    return true;
  }
  if (v < 0) {
    if (v < lo) return out_of_range();
    bits = static_cast<unsigned long long>(v);
    negative = true;
    return true;
  }
  if (static_cast<unsigned long long>(v) > hi) return out_of_range();
  bits = static_cast<unsigned long long>(v);
  negative = false;
  return true;
}

bool convert(PyObject* o, kx::Color& out) {
  // PyTuple_Check accepts tuple subclasses but not lists, and the four items fill Color in the
  // order given.
  if (!PyTuple_Check(o)) return cannot_convert(o, "tuple");
  const Py_ssize_t n = PyTuple_GET_SIZE(o);
  if (n != 4) return wrong_length(4, n);
  std::uint8_t c[4];
  for (Py_ssize_t i = 0; i < 4; ++i) {
    if (!convert_byte(PyTuple_GET_ITEM(o, i), c[i])) return false;
  }
  out = kx::Color{c[0], c[1], c[2], c[3]};
  return true;
}

bool convert(PyObject* o, std::array<std::uint8_t, 3>& out) {
  if (!PyTuple_Check(o)) return cannot_convert(o, "tuple");
  const Py_ssize_t n = PyTuple_GET_SIZE(o);
  if (n != 3) return wrong_length(3, n);
  for (Py_ssize_t i = 0; i < 3; ++i) {
    if (!convert_byte(PyTuple_GET_ITEM(o, i), out[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

// out must have room for n doubles; the length is checked before any item is converted.
bool convert_float_tuple(PyObject* o, double* out, Py_ssize_t n) {
  if (!PyTuple_Check(o)) return cannot_convert(o, "tuple");
  const Py_ssize_t got = PyTuple_GET_SIZE(o);
  if (got != n) return wrong_length(n, got);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!convert(PyTuple_GET_ITEM(o, i), out[i])) return false;
  }
  return true;
}

// Each item must be a 2-tuple of numbers, giving x then y.
bool convert(PyObject* o, std::vector<kx::Point>& out) {
  return convert_items(o, out, [](PyObject* it, kx::Point& p) {
    double xy[2];
    if (!convert_float_tuple(it, xy, 2)) return false;
    p = {xy[0], xy[1]};
    return true;
  });
}

bool convert(PyObject* o, std::vector<kx::Color>& out) {
  return convert_items(o, out, [](PyObject* it, kx::Color& c) { return convert(it, c); });
}

bool convert(PyObject* o, std::vector<float>& out) { return convert_number_list(o, out); }
bool convert(PyObject* o, std::vector<double>& out) { return convert_number_list(o, out); }

// bytes and bytearray are copied in one block; any other sequence is converted item by item as
// bytes.
bool convert(PyObject* o, kx::Bytes& out) {
  if (PyBytes_Check(o)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o));
    out.assign(p, p + PyBytes_GET_SIZE(o));
    return true;
  }
  if (PyByteArray_Check(o)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(o));
    out.assign(p, p + PyByteArray_GET_SIZE(o));
    return true;
  }
  return convert_items(o, out, [](PyObject* it, std::uint8_t& b) { return convert_byte(it, b); });
}

// Converts into a temporary so that a failure partway leaves out unchanged.
bool convert(PyObject* o, std::vector<std::string>& out) {
  std::vector<std::string> items;
  if (!convert_items(o, items, [](PyObject* it, std::string& text) { return convert(it, text); })) {
    return false;
  }
  out = std::move(items);
  return true;
}

// The single-block copy is used only for buffers that pass block_double_buffer. Any other buffer
// is released, a GetBuffer failure is cleared, and in both cases the element-by-element path takes
// over.
bool convert(PyObject* o, F64Data& out) {
  if (PyObject_CheckBuffer(o)) {
    Py_buffer view;
    if (PyObject_GetBuffer(o, &view, PyBUF_FULL_RO) == 0) {
      const bool block = block_double_buffer(view);
      if (block) {
        bool ok = true;
        try {
          out.values.resize(static_cast<std::size_t>(view.len / 8));
          if (view.len > 0) std::memcpy(out.values.data(), view.buf, static_cast<std::size_t>(view.len));
        } catch (const std::bad_alloc&) {
          PyErr_NoMemory();
          ok = false;
        }
        PyBuffer_Release(&view);
        return ok;
      }
      PyBuffer_Release(&view);
    } else {
      PyErr_Clear();
    }
  }
  return convert_number_list(o, out.values);
}

// The buffer is held only on the zero-copy path, and it is released here.
F64View::~F64View() {
  if (held_) PyBuffer_Release(&view_);
}

// On the zero-copy path, data_ points into the exporter's memory and the buffer is kept until
// destruction. Otherwise the values are copied into copy_, and data_ points there.
bool convert(PyObject* o, F64View& out) {
  if (PyObject_CheckBuffer(o)) {
    if (PyObject_GetBuffer(o, &out.view_, PyBUF_FULL_RO) == 0) {
      if (block_double_buffer(out.view_)) {
        out.held_ = true;
        out.data_ = static_cast<const double*>(out.view_.buf);
        out.size_ = static_cast<std::size_t>(out.view_.len / 8);
        return true;
      }
      PyBuffer_Release(&out.view_);
    } else {
      PyErr_Clear();
    }
  }
  if (!convert_number_list(o, out.copy_.values)) return false;
  out.data_ = out.copy_.values.data();
  out.size_ = out.copy_.values.size();
  return true;
}

bool check_tuple_length(PyObject* o, Py_ssize_t n) {
  if (!PyTuple_Check(o)) return cannot_convert(o, "tuple");
  const Py_ssize_t got = PyTuple_GET_SIZE(o);
  if (got != n) return wrong_length(n, got);
  return true;
}

bool for_each_in_sequence(PyObject* o, const std::function<bool(PyObject*)>& item) {
  if (!check_sequence(o)) return false;
  return for_each_item(o, item);
}

// Only a TypeError is rewritten. The fetched type, value and traceback go into Refs so they are
// dropped, and the error is re-raised with the argument name in front, for example "argument
// 'infinite': 'str' object cannot be converted to 'bool'". If str() of the value fails, that new
// error is left set instead.
void prefix_type_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  Ref t(type), v(value), b(tb);
  Ref msg(value ? PyObject_Str(value) : PyUnicode_FromString(""));
  if (!msg) return;
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, msg.get());
}

// ---- results ----------------------------------------------------------------------

PyObject* none() { Py_RETURN_NONE; }

PyObject* bytes_object(std::span<const std::uint8_t> data) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()), static_cast<Py_ssize_t>(data.size()));
}

PyObject* bytes_object(std::string_view data) {
  return PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size()));
}

// The static is initialised on first use. If creation fails, it stays null, and raise_internal
// then falls back to RuntimeError.
PyObject* internal_error_type() {
  // Created once per process; it is not a module attribute.
  static PyObject* type = PyErr_NewExceptionWithDoc(
      "_korvax_core.InternalError",
      "An internal invariant of the native core did not hold; the call had no effect.",
      PyExc_RuntimeError, nullptr);
  return type;
}

PyObject* raise_internal(const char* message) {
  PyObject* type = internal_error_type();
  PyErr_SetString(type ? type : PyExc_RuntimeError, message);
  return nullptr;
}

// Value and Memory map to the matching built-in exceptions; Internal, and any other kind, goes to
// InternalError.
PyObject* raise_error(const kx::Error& e) {
  switch (e.kind) {
    case kx::Error::Kind::Value:
      PyErr_SetString(PyExc_ValueError, e.message.c_str());
      return nullptr;
    case kx::Error::Kind::Memory:
      PyErr_SetString(PyExc_MemoryError, e.message.c_str());
      return nullptr;
    case kx::Error::Kind::Internal:
      break;
  }
  return raise_internal(e.message.c_str());
}

// ---- borrows ----------------------------------------------------------------------

bool SharedBorrow::acquire(BorrowState& state) {
  // A negative count means an exclusive borrow is held; otherwise the count is the number of
  // shared borrows.
  if (state.count < 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return false;
  }
  ++state.count;
  state_ = &state;
  return true;
}

// Clears state_ so that a second release does nothing.
void SharedBorrow::release() {
  if (state_ != nullptr) {
    --state_->count;
    state_ = nullptr;
  }
}

// Succeeds only with no shared or exclusive borrow held, and marks the state with -1.
bool ExclusiveBorrow::acquire(BorrowState& state) {
  if (state.count != 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return false;
  }
  state.count = -1;
  state_ = &state;
  return true;
}

void ExclusiveBorrow::release() {
  if (state_ != nullptr) {
    state_->count = 0;
    state_ = nullptr;
  }
}

}  // namespace kxpy
