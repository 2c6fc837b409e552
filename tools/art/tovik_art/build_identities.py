def build(repo):
    pass
