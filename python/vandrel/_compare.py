def compare(*args, **kwargs):
    raise NotImplementedError
