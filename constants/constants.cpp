// Tables of names shared by every unit of the deliverables.
