import pytest

import _korvax_core


@pytest.fixture
def kc():
    return _korvax_core
