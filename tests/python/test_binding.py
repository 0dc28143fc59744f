"""Argument conversion and binding errors, seen through the Scene drawing methods."""
import inspect
import math
import threading

import pytest

import _korvax_core as kc


@pytest.fixture
def scene():
    return kc.Scene(100.0, 80.0)


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 3


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"fill_color": [1, 2, 3, 4]}, TypeError, "argument 'fill_color': 'list' object cannot be converted to 'tuple'"),
        ({"fill_color": (1, 2, 3)}, ValueError, "expected tuple of length 4, but got tuple of length 3"),
        ({"stroke_color": (1, 2, 3, 4, 5)}, ValueError, "expected tuple of length 4, but got tuple of length 5"),
        ({"fill_color": (1, 2, 3, 256)}, OverflowError, "out of range integral type conversion attempted"),
        ({"fill_color": (-1, 2, 3, 4)}, OverflowError, "out of range integral type conversion attempted"),
        ({"fill_color": (2**70, 2, 3, 4)}, OverflowError, "out of range integral type conversion attempted"),
        ({"fill_color": (1.0, 2, 3, 4)}, TypeError, "argument 'fill_color': 'float' object cannot be interpreted as an integer"),
        ({"stroke_width": "2"}, TypeError, "argument 'stroke_width': must be real number, not str"),
        ({"close": 1}, TypeError, "argument 'close': 'int' object cannot be converted to 'bool'"),
        ({"cap": 3}, TypeError, "argument 'cap': 'int' object cannot be converted to 'str'"),
        ({"dash": "4 2"}, TypeError, "argument 'dash': Can't extract `str` to `Vec`"),
        ({"dash": 4}, TypeError, "argument 'dash': 'int' object cannot be converted to 'Sequence'"),
        ({"dash": [1, "x"]}, TypeError, "argument 'dash': must be real number, not str"),
    ],
)
def test_conversion_errors(scene, kwargs, exc, message):
    with pytest.raises(exc) as info:
        scene.add_path([(0, 0), (1, 1)], **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "points, exc, message",
    [
        ("abc", TypeError, "argument 'points': Can't extract `str` to `Vec`"),
        ([[0, 0]], TypeError, "argument 'points': 'list' object cannot be converted to 'tuple'"),
        ([(0, 0, 0)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ([(0, "y")], TypeError, "argument 'points': must be real number, not str"),
        ({(0, 0)}, TypeError, "argument 'points': 'set' object cannot be converted to 'Sequence'"),
    ],
)
def test_point_list_errors(scene, points, exc, message):
    with pytest.raises(exc) as info:
        scene.add_path(points)
    assert str(info.value) == message


def test_accepted_values(scene):
    np = pytest.importorskip("numpy")

    class Tup(tuple):
        pass

    # Tuple subclasses as colours; __float__/__index__ objects as floats; NumPy bools.
    scene.add_path([(0, 0), (Floaty(), Indexy())], stroke_color=Tup((1, 2, 3, 4)),
                   stroke_width=Floaty(), close=np.bool_(True), dash=(1, 2.5, Indexy()))
    scene.add_path(((0, 0), (1, 1)), fill_color=(np.int64(5), 6, 7, 255))
    scene.add_path(range(0), close=True)  # an empty sequence of any kind
    # NaN and infinities where floats are expected.
    scene.add_path([(math.nan, math.inf), (-math.inf, 0.0)], stroke_width=math.nan,
                   dash=[math.inf, math.nan])
    scene.begin_group(math.nan, math.inf, -math.inf, 1, 0, 0, opacity=math.nan,
                      clip=(math.nan, 0, math.inf, 1), clip_circle=(0, 0, math.nan))
    scene.end_group()


def test_registered_sequences_are_accepted(scene):
    import collections.abc

    class Points(collections.abc.Sequence):
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError
            return (float(i), float(i))

    scene.add_path(Points(), stroke_color=(0, 0, 0, 255))


class NoLength:
    """A sequence known only by indexing: iterated until IndexError."""

    def __getitem__(self, i):
        return [0.0, 2.0][i]


class BadLength(NoLength):
    """A sequence whose __len__ raises; iterating it would succeed."""

    def __init__(self, exc):
        self.exc = exc

    def __len__(self):
        raise self.exc


@pytest.mark.parametrize("exc", [ValueError("bad length"), KeyboardInterrupt(), MemoryError("no room")])
def test_exceptions_from_len_propagate(scene, kc, exc):
    calls = [lambda s: kc.data_range(s),
             lambda s: scene.add_path([(0, 0)], stroke_color=(0, 0, 0, 255), dash=s),
             lambda s: scene.add_line_xform(s, [1.0, 2.0], 1, 0, 1, 0, (0, 0, 0, 255)),
             lambda s: kc.gaussian_kde([1.0, 2.0], s, 1.0)]
    for call in calls:
        with pytest.raises(type(exc)) as info:
            call(BadLength(exc))
        assert info.value is exc


def test_sequences_without_a_length_are_iterated(kc):
    assert kc.data_range(NoLength()) == (0.0, 2.0)
    assert kc.data_range(BadLength(TypeError("no len"))) == (0.0, 2.0)  # TypeError: no length


def test_keyword_and_positional_forms(scene):
    assert scene.add_path([(0, 0)], (0, 0, 0, 255), 2.0, None, True, None, "round", "bevel", "evenodd") is None
    assert scene.begin_group(a=1, b=0, c=0, d=1, e=0, f=0, opacity=0.5) is None
    assert scene.end_group() is None


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.add_path(), "Scene.add_path() missing 1 required positional argument: 'points'"),
        (lambda s: s.begin_group(1, 0, 0, 1), "Scene.begin_group() missing 2 required positional arguments: 'e' and 'f'"),
        (lambda s: s.add_path([], bogus=1), "Scene.add_path() got an unexpected keyword argument 'bogus'"),
        (lambda s: s.add_path([], points=[]), "Scene.add_path() got multiple values for argument 'points'"),
        (lambda s: s.end_group(1), "Scene.end_group() takes 0 positional arguments but 1 was given"),
        (lambda s: s.end_group(x=1), "Scene.end_group() got an unexpected keyword argument 'x'"),
        (lambda s: s.add_path(*range(10)), "Scene.add_path() takes from 1 to 9 positional arguments but 10 were given"),
        (lambda s: kc.Scene(1.0), "Scene() missing 1 required positional argument: 'height'"),
    ],
)
def test_binding_errors(scene, call, message):
    with pytest.raises(TypeError) as info:
        call(scene)
    assert str(info.value) == message


def _callables():
    scene = kc.Scene(10.0, 10.0)
    found = [kc.Scene] + [getattr(scene, n) for n in vars(kc.Scene) if not n.startswith("__")]
    found += [f for n, f in vars(kc).items()
              if callable(f) and not n.startswith("__") and not isinstance(f, type)]
    return found


def _quoted(names):
    quoted = [f"'{n}'" for n in names]
    if len(quoted) < 3:
        return " and ".join(quoted)
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


@pytest.mark.parametrize("fn", _callables(), ids=lambda f: f.__qualname__)
def test_every_parser_takes_the_parameters_its_signature_shows(fn):
    # Each callable's parser and its text signature come from one declaration: the counts,
    # the required names and the optional ones must agree for every one of them.
    params = list(inspect.signature(fn).parameters.values())
    required = [p.name for p in params if p.default is inspect.Parameter.empty]
    n = len(params)
    takes = str(n) if len(required) == n else f"from {len(required)} to {n}"
    plural = "" if takes == "1" else "s"
    with pytest.raises(TypeError) as info:
        fn(*range(n + 1))
    assert str(info.value) == (f"{fn.__qualname__}() takes {takes} positional argument{plural} "
                               f"but {n + 1} {'was' if n == 0 else 'were'} given")
    if required:
        with pytest.raises(TypeError) as info:
            fn()
        s = "" if len(required) == 1 else "s"
        assert str(info.value) == (f"{fn.__qualname__}() missing {len(required)} required "
                                   f"positional argument{s}: {_quoted(required)}")
    with pytest.raises(TypeError) as info:
        fn(**{p.name: None for p in params}, not_a_parameter=1)
    assert str(info.value) == f"{fn.__qualname__}() got an unexpected keyword argument 'not_a_parameter'"


def test_a_run_of_parameters_read_in_a_loop_keeps_their_names():
    args = [[0.0], [0.0], [0.0]] + [0.0] * 13
    for i, name in [(3, "elev"), (10, "zspan"), (15, "scale")]:
        bad = list(args)
        bad[i] = "x"
        with pytest.raises(TypeError, match=f"^argument '{name}': must be real number, not str$"):
            kc.project3d(*bad)


def test_clip_tuples_are_checked(scene):
    with pytest.raises(ValueError, match="expected tuple of length 4, but got tuple of length 3"):
        scene.begin_group(1, 0, 0, 1, 0, 0, clip=(0, 0, 1))
    with pytest.raises(TypeError, match="argument 'clip_circle'"):
        scene.begin_group(1, 0, 0, 1, 0, 0, clip_circle=[0, 0, 1])
    # A failed call leaves no group open: the next end_group has nothing to close.
    scene.end_group()


def test_group_nesting_depth_is_bounded(scene):
    # Renderers walk groups recursively: a tree nested without bound would overflow the
    # stack, so opening a group beyond the limit fails and leaves the scene as it was.
    scene.add_path([(0, 0), (100, 0), (100, 80)], fill_color=(0, 0, 0, 255))
    for _ in range(1000):
        scene.begin_group(1, 0, 0, 1, 0, 0)
    with pytest.raises(ValueError, match="^groups cannot be nested more than 1000 deep$"):
        scene.begin_group(1, 0, 0, 1, 0, 0)
    scene.add_path([(0, 80), (100, 80), (0, 0)], fill_color=(0, 0, 0, 255))
    for _ in range(1001):
        scene.end_group()  # the last one has nothing to close
    reference = kc.Scene(100.0, 80.0)
    reference.add_path([(0, 0), (100, 0), (100, 80)], fill_color=(0, 0, 0, 255))
    reference.add_path([(0, 80), (100, 80), (0, 0)], fill_color=(0, 0, 0, 255))
    assert scene.to_png(dpi=72.0) == reference.to_png(dpi=72.0)


def test_end_group_on_fresh_scene_returns_none(scene):
    assert scene.end_group() is None
    assert scene.end_group() is None


def test_drawing_from_many_threads(scene):
    # Drawing calls keep the interpreter lock, so concurrent callers never see a borrow conflict.
    errors = []

    def draw():
        try:
            for _ in range(500):
                scene.begin_group(1, 0, 0, 1, 0, 0)
                scene.add_path([(0, 0), (1, 1)], stroke_color=(0, 0, 0, 255))
                scene.end_group()
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=draw) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_reentrant_drawing_from_a_converter_is_refused(scene):
    # __float__ runs while add_path converts its arguments; a drawing call from inside it
    # must not corrupt the scene.
    class Sneaky:
        def __float__(self):
            scene.add_path([(0, 0)])
            return 1.0

    scene.add_path([(0, 0)], stroke_width=Sneaky(), stroke_color=(0, 0, 0, 255))


@pytest.mark.parametrize("length, message", [(10**19, "sequence is too long to convert"),
                                             (10**12, "cannot hold a sequence of 1000000000000 items")])
def test_absurdly_long_sequences_fail_at_once(scene, length, message):
    # A lazy sequence announcing more items than could ever be held is refused before any
    # item is converted (not after hours of converting them).
    with pytest.raises(MemoryError, match=message):
        scene.add_path([(0, 0)], stroke_color=(0, 0, 0, 255), dash=range(length))
    with pytest.raises(MemoryError, match=message):
        scene.add_line_xform(range(length), [1.0], 1, 0, 1, 0, (0, 0, 0, 255))
